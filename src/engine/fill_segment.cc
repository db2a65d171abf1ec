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

// The column of the reference block in its lane, from J1 (the low half of
// the pseudo-random number). The candidates are the blocks finished so far
// that are not being overwritten in this slice; in another lane, the
// current segment's blocks are not finished, and at the segment's first
// index that lane's last finished block is left out too.
uint32_t reference_column(const Geometry &geometry, SegmentPosition position,
                          uint32_t index, bool same_lane,
                          uint32_t j1) noexcept {
  uint32_t finished = position.pass == 0
                          ? position.slice * geometry.segment_length
                          : geometry.lane_length - geometry.segment_length;
  uint32_t area = same_lane ? finished + index - 1
                            : finished - (index == 0 ? 1 : 0);
  uint64_t x = (static_cast<uint64_t>(j1) * j1) >> 32;
  uint64_t y = (static_cast<uint64_t>(area) * x) >> 32;
  uint32_t relative = area - 1 - static_cast<uint32_t>(y);
  uint32_t start = 0;
  if (position.pass != 0 && position.slice != slices_per_pass - 1)
    start = (position.slice + 1) * geometry.segment_length;
  return static_cast<uint32_t>((static_cast<uint64_t>(start) + relative) %
                               geometry.lane_length);
}

// The block that segment index `index` references, from its pseudo-random
// number: J2 (the high half) picks the lane, J1 the column.
const Block *reference_block(const FillJob &job, SegmentPosition position,
                             uint32_t index, uint64_t random) noexcept {
  const Geometry &geometry = job.geometry;
  uint32_t lane = position.pass == 0 && position.slice == 0
                      ? position.lane
                      : static_cast<uint32_t>((random >> 32) % geometry.lanes);
  uint32_t column = reference_column(geometry, position, index,
                                     lane == position.lane,
                                     static_cast<uint32_t>(random));
  return &job.memory[static_cast<size_t>(lane) * geometry.lane_length + column];
}

// Asks the CPU to start loading a block that is needed soon.
void prefetch(const Block *block) noexcept {
  const auto *bytes = reinterpret_cast<const char *>(block);
  for (size_t offset = 0; offset < block_bytes; offset += 64)
    __builtin_prefetch(bytes + offset);
}

// Where data-dependent addressing has the next index take its number from
// the block being computed.
struct NextReferenceSource {
  const FillJob *job;
  SegmentPosition position;
  uint32_t index;
};

void prefetch_next_reference(const void *context, uint64_t first_word) noexcept {
  const auto *next = static_cast<const NextReferenceSource *>(context);
  prefetch(reference_block(*next->job, next->position, next->index, first_word));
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
  NextReferenceSource next{&job, position, 0};
  const FirstWordHook hook{prefetch_next_reference, &next};
  for (uint32_t index = begin; index < end; ++index) {
    uint32_t column = position.slice * geometry.segment_length + index;
    size_t current = lane_start + column;
    size_t previous = column == 0 ? lane_start + geometry.lane_length - 1
                                  : current - 1;
    if (independent && index % addresses_per_block == 0 && index != begin)
      make_addresses(job, position, index / addresses_per_block + 1,
                     &addresses);
    uint64_t random = independent
                          ? addresses.words[index % addresses_per_block]
                          : job.memory[previous].words[0];
    const Block *reference = reference_block(job, position, index, random);

    // The next index's reference: known now from the address block, or
    // from this block's first word once G has it.
    const bool next_in_segment = index + 1 < geometry.segment_length;
    const FirstWordHook *first_word_hook = nullptr;
    if (next_in_segment && independent &&
        (index + 1) % addresses_per_block != 0) {
      prefetch(reference_block(job, position, index + 1,
                               addresses.words[(index + 1) % addresses_per_block]));
    } else if (next_in_segment && !independent) {
      next.index = index + 1;
      first_word_hook = &hook;
    }
    job.compress(&job.memory[current], &job.memory[previous], reference,
                 xor_into, first_word_hook);
  }
  if (independent) sodium_memzero(&addresses, sizeof addresses);
}
