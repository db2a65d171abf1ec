// SPDX-License-Identifier: BSD-3-Clause
// Argon2id takes its pseudo-random numbers from generated address blocks in
// the first two slices of the first pass (data-independent, against timing
// attacks) and from the previous block everywhere else.
#include "engine/fill_segment.h"

#include <argon2.h>
#include <sodium.h>

namespace {

bool data_independent(SegmentPosition position) noexcept {
  return position.pass == 0 && position.slice < slices_per_pass / 2;
}

// The address block holding the numbers for segment indices
// (counter - 1) * addresses_per_block .. counter * addresses_per_block - 1:
// G(0, G(0, Z)), where Z holds the position, the memory size, the passes,
// the type and the counter.
void make_addresses(const FillJob &job, SegmentPosition position,
                    uint64_t counter, Block *addresses) noexcept {
  Block zero{};
  Block input{};
  input.words[0] = position.pass;
  input.words[1] = position.lane;
  input.words[2] = position.slice;
  input.words[3] = job.geometry.block_count;
  input.words[4] = job.geometry.passes;
  input.words[5] = Argon2_id;
  input.words[6] = counter;
  job.compress(addresses, &zero, &input, false, nullptr);
  job.compress(addresses, &zero, addresses, false, nullptr);
}

// The rule for the segment's first index; rule_for_next_index moves it on
// by one.
ReferenceRule first_rule(const FillJob &job, SegmentPosition position) noexcept {
  const Geometry &geometry = job.geometry;
  const uint32_t finished = position.pass == 0
                                ? position.slice * geometry.segment_length
                                : geometry.lane_length - geometry.segment_length;
  const bool last_slice = position.slice == slices_per_pass - 1;
  return ReferenceRule{
      .memory = job.memory,
      .lanes = geometry.lanes,
      .lane_length = geometry.lane_length,
      .lane = position.lane,
      .own_lane_only = position.pass == 0 && position.slice == 0,
      .own_lane_area = finished - 1,
      .other_lane_area = finished - 1,
      .start = position.pass != 0 && !last_slice
                   ? (position.slice + 1) * geometry.segment_length
                   : 0,
  };
}

// Within the lane one more block is finished; from index 1 on, another
// lane's last finished block is a candidate again.
ReferenceRule rule_for_next_index(ReferenceRule rule, uint32_t index) noexcept {
  ++rule.own_lane_area;
  if (index == 0) ++rule.other_lane_area;
  return rule;
}

// The rule for index `index` of the segment.
ReferenceRule rule_at(const FillJob &job, SegmentPosition position,
                      uint32_t index) noexcept {
  ReferenceRule rule = first_rule(job, position);
  rule.own_lane_area += index;
  if (index > 0) ++rule.other_lane_area;
  return rule;
}

// How many indices ahead the data-independent part loads reference blocks:
// its numbers are all known in advance, and one block of G is shorter than
// a load from memory.
constexpr uint32_t independent_lookahead = 4;

// Starts loading the reference blocks of indices `from` .. `to` - 1, as far
// as the address block in hand (the one holding index `from`) and the
// segment reach.
void prefetch_independent(const FillJob &job, SegmentPosition position,
                          const Block &addresses, uint32_t from, uint32_t to) noexcept {
  const uint32_t held_end = (from / addresses_per_block + 1) * addresses_per_block;
  if (to > held_end) to = held_end;
  if (to > job.geometry.segment_length) to = job.geometry.segment_length;
  for (uint32_t index = from; index < to; ++index)
    prefetch_block(referenced_block(rule_at(job, position, index),
                                    addresses.words[index % addresses_per_block]));
}

// The first two slices of the first pass: every number comes from the
// address blocks, so the loads run a few indices ahead.
void fill_independent(const FillJob &job, SegmentPosition position, uint32_t begin,
                      uint32_t end) noexcept {
  const Geometry &geometry = job.geometry;
  Block addresses;
  make_addresses(job, position, begin / addresses_per_block + 1, &addresses);
  prefetch_independent(job, position, addresses, begin, begin + independent_lookahead);
  ReferenceRule rule = rule_at(job, position, begin);
  // Column 0 is H0's in the first slice, so the previous block is always
  // the one before in the lane.
  Block *current = &job.memory[static_cast<size_t>(position.lane) * geometry.lane_length +
                               position.slice * geometry.segment_length + begin];
  for (uint32_t index = begin; index < end; ++index, ++current) {
    if (index % addresses_per_block == 0 && index != begin) {
      make_addresses(job, position, index / addresses_per_block + 1, &addresses);
      prefetch_independent(job, position, addresses, index, index + independent_lookahead);
    }
    const uint32_t ahead = index + independent_lookahead;
    if (ahead < geometry.segment_length &&
        ahead / addresses_per_block == index / addresses_per_block)
      prefetch_block(referenced_block(rule_at(job, position, ahead),
                                      addresses.words[ahead % addresses_per_block]));
    job.compress(current, current - 1,
                 referenced_block(rule, addresses.words[index % addresses_per_block]),
                 false, nullptr);
    rule = rule_for_next_index(rule, index);
  }
  sodium_memzero(&addresses, sizeof addresses);
}

// Everywhere else the number is the previous block's first word, which G
// hands on as soon as it knows it, loading the block it picks meanwhile.
// The block after the one being computed is asked for ahead as well: G
// reads its old contents in later passes and writes it in every pass, and
// the hardware's own streaming left it a miss often enough to matter
// (measured: about 4 % of a p=1 hash, 10 % of interleaved lanes).
void fill_dependent(const FillJob &job, SegmentPosition position, uint32_t begin,
                    uint32_t end) noexcept {
  const Geometry &geometry = job.geometry;
  const bool xor_into = position.pass != 0 && geometry.version != ARGON2_VERSION_10;
  const size_t lane_start = static_cast<size_t>(position.lane) * geometry.lane_length;
  const uint32_t column = position.slice * geometry.segment_length + begin;
  Block *current = &job.memory[lane_start + column];
  const Block *previous =
      column == 0 ? &job.memory[lane_start + geometry.lane_length - 1] : current - 1;
  uint64_t random = previous->words[0];
  ReferenceRule rule = rule_at(job, position, begin);
  for (uint32_t index = begin; index < end; ++index) {
    if (index + 1 < end) prefetch_block_for_writing(current + 1);
    const ReferenceRule next = rule_for_next_index(rule, index);
    random = job.compress(current, previous, referenced_block(rule, random), xor_into,
                          index + 1 < geometry.segment_length ? &next : nullptr);
    previous = current++;
    rule = next;
  }
}

// fill_dependent for `count` lanes of one slice, a block of each in turn.
// G starts loading each lane's next reference block as it finishes that
// lane's block, and the load then has the other lanes' blocks to arrive in,
// where a lane alone gives it only the rest of its own G.
void fill_dependent_interleaved(const FillJob &job, SegmentPosition position,
                                uint32_t count, uint32_t begin, uint32_t end) noexcept {
  const Geometry &geometry = job.geometry;
  const bool xor_into = position.pass != 0 && geometry.version != ARGON2_VERSION_10;
  const uint32_t column = position.slice * geometry.segment_length + begin;
  Block *current[most_interleaved_lanes];
  const Block *previous[most_interleaved_lanes];
  uint64_t random[most_interleaved_lanes];
  ReferenceRule rule[most_interleaved_lanes];
  for (uint32_t i = 0; i < count; ++i) {
    SegmentPosition lane_position = position;
    lane_position.lane = position.lane + i;
    const size_t lane_start = static_cast<size_t>(lane_position.lane) * geometry.lane_length;
    current[i] = &job.memory[lane_start + column];
    previous[i] =
        column == 0 ? &job.memory[lane_start + geometry.lane_length - 1] : current[i] - 1;
    random[i] = previous[i]->words[0];
    rule[i] = rule_at(job, lane_position, begin);
  }
  for (uint32_t index = begin; index < end; ++index) {
    const bool more = index + 1 < geometry.segment_length;
    for (uint32_t i = 0; i < count; ++i) {
      if (index + 1 < end) prefetch_block_for_writing(current[i] + 1);
      const ReferenceRule next = rule_for_next_index(rule[i], index);
      random[i] = job.compress(current[i], previous[i], referenced_block(rule[i], random[i]),
                               xor_into, more ? &next : nullptr);
      previous[i] = current[i]++;
      rule[i] = next;
    }
  }
}

}  // namespace

void fill_segments(const FillJob &job, SegmentPosition position, uint32_t count,
                   uint32_t begin, uint32_t end) noexcept {
  if (position.pass == 0 && position.slice == 0 && begin < 2) begin = 2;
  if (begin >= end) return;
  if (count == 1 || data_independent(position)) {
    // The data-independent part loads its references ahead already.
    for (uint32_t i = 0; i < count; ++i) {
      SegmentPosition lane_position = position;
      lane_position.lane = position.lane + i;
      fill_segment(job, lane_position, begin, end);
    }
    return;
  }
  fill_dependent_interleaved(job, position, count, begin, end);
}

void fill_segment(const FillJob &job, SegmentPosition position, uint32_t begin,
                  uint32_t end) noexcept {
  if (position.pass == 0 && position.slice == 0 && begin < 2) begin = 2;
  if (begin >= end) return;
  if (data_independent(position))
    fill_independent(job, position, begin, end);
  else
    fill_dependent(job, position, begin, end);
}
