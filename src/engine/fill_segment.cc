// Argon2id takes its pseudo-random numbers from generated address blocks in
// the first two slices of the first pass (data-independent, against timing
// attacks) and from the previous block everywhere else.
#include "engine/fill_segment.h"

#include <argon2.h>
#include <sodium.h>

namespace {

constexpr uint32_t addresses_per_block = block_words;

bool data_independent(SegmentPosition position) noexcept {
  return position.pass == 0 && position.slice < slices_per_pass / 2;
}

// The address block holding the numbers for segment indices
// counter * 128 - 128 .. counter * 128 - 1: G(0, G(0, Z)), where Z holds the
// position, the memory size, the passes, the type and the counter.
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

}  // namespace

void fill_segment(const FillJob &job, SegmentPosition position, uint32_t begin,
                  uint32_t end) noexcept {
  const Geometry &geometry = job.geometry;
  if (position.pass == 0 && position.slice == 0 && begin < 2) begin = 2;
  if (begin >= end) return;

  const bool independent = data_independent(position);
  Block addresses;
  if (independent)
    make_addresses(job, position, begin / addresses_per_block + 1, &addresses);

  const size_t lane_start =
      static_cast<size_t>(position.lane) * geometry.lane_length;
  const bool xor_into = position.pass != 0 && geometry.version != ARGON2_VERSION_10;
  ReferenceRule rule = rule_at(job, position, begin);
  uint64_t random = 0;
  if (!independent) {
    const uint32_t column = position.slice * geometry.segment_length + begin;
    random = job.memory[column == 0 ? lane_start + geometry.lane_length - 1
                                    : lane_start + column - 1]
                 .words[0];
  } else {
    // The first indices' blocks, which the loop's look-ahead skips.
    prefetch_independent(job, position, addresses, begin, begin + independent_lookahead);
  }
  for (uint32_t index = begin; index < end; ++index) {
    const uint32_t column = position.slice * geometry.segment_length + index;
    const size_t current = lane_start + column;
    const size_t previous = column == 0 ? lane_start + geometry.lane_length - 1
                                        : current - 1;
    if (independent && index % addresses_per_block == 0 && index != begin) {
      make_addresses(job, position, index / addresses_per_block + 1, &addresses);
      prefetch_independent(job, position, addresses, index, index + independent_lookahead);
    }
    if (independent) random = addresses.words[index % addresses_per_block];
    const Block *reference = referenced_block(rule, random);
    const ReferenceRule next = rule_for_next_index(rule, index);

    // Blocks needed soon: known now from the address block, or from this
    // block's first word once G has it.
    const ReferenceRule *next_for_g = nullptr;
    if (independent) {
      const uint32_t ahead = index + independent_lookahead;
      if (ahead < geometry.segment_length && ahead / addresses_per_block == index / addresses_per_block)
        prefetch_block(referenced_block(rule_at(job, position, ahead),
                                        addresses.words[ahead % addresses_per_block]));
    } else if (index + 1 < geometry.segment_length) {
      next_for_g = &next;
    }
    random = job.compress(&job.memory[current], &job.memory[previous], reference,
                          xor_into, next_for_g);
    rule = next;
  }
  if (independent) sodium_memzero(&addresses, sizeof addresses);
}
