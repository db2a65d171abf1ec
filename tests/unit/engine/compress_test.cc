// SPDX-License-Identifier: BSD-3-Clause
// The first word each form of G the CPU runs computes early, before the
// rest of the block: the word the new block then starts with, both for a
// fresh block and for one XORed into the old, and the same block whether or
// not G loads the next reference ahead. A wrong early word changes no tag
// (the tests against libargon2 cannot see it), only which block is loaded
// ahead, in vain.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/engine_record.h"

namespace {

Block random_block(std::mt19937_64 &random) {
  Block block;
  for (uint64_t &word : block.words) word = random();
  return block;
}

TEST(CompressForms, ReturnTheNewFirstWord) {
  std::vector<Block> memory(16);
  const ReferenceRule next{.memory = memory.data(), .lanes = 2, .lane_length = 8,
                           .lane = 0, .own_lane_only = false, .own_lane_area = 5,
                           .other_lane_area = 4, .start = 2};
  std::mt19937_64 random(20261224);
  for (FormOfG form : named_forms) {
    if (!runs_here_or_say(form)) continue;
    for (bool xor_into : {false, true}) {
      SCOPED_TRACE(std::string(form_name(form)) + (xor_into ? ", XORed in" : ", fresh"));
      const Block x = random_block(random);
      const Block y = random_block(random);
      const Block old = random_block(random);
      Block plain = old;
      Block loading_ahead = old;
      const uint64_t plain_first = compress_function(form)(&plain, &x, &y, xor_into, nullptr);
      const uint64_t ahead_first =
          compress_function(form)(&loading_ahead, &x, &y, xor_into, &next);
      EXPECT_EQ(plain_first, plain.words[0]);
      EXPECT_EQ(ahead_first, plain.words[0]);
      EXPECT_EQ(0, std::memcmp(&plain, &loading_ahead, sizeof plain));
    }
  }
}

}  // namespace
