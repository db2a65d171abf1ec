// The first-word hook of each vector form of G the CPU runs: called once,
// with the word the new block then starts with, both for a fresh block and
// for one XORed into the old. A wrong word changes no tag (the tests against
// libargon2 cannot see it), only which block is loaded ahead, in vain.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "engine/form_of_g.h"

namespace {

struct HookCalls {
  int count = 0;
  uint64_t word = 0;
};

void record_word(const void *context, uint64_t first_word) noexcept {
  auto *calls = const_cast<HookCalls *>(static_cast<const HookCalls *>(context));
  ++calls->count;
  calls->word = first_word;
}

Block random_block(std::mt19937_64 &random) {
  Block block;
  for (uint64_t &word : block.words) word = random();
  return block;
}

TEST(CompressForms, HookGetsTheNewFirstWordOnce) {
  std::mt19937_64 random(20261224);
  for (FormOfG form : {FormOfG::portable, FormOfG::avx2, FormOfG::avx512}) {
    if (!cpu_runs(form)) {
      std::cout << "[ SKIPPED  ] the " << form_name(form)
                << " form of G: this CPU or its OS cannot run it\n";
      continue;
    }
    for (bool xor_into : {false, true}) {
      SCOPED_TRACE(std::string(form_name(form)) + (xor_into ? ", XORed in" : ", fresh"));
      const Block x = random_block(random);
      const Block y = random_block(random);
      Block out = random_block(random);
      HookCalls calls;
      const FirstWordHook hook{record_word, &calls};
      compress_function(form)(&out, &x, &y, xor_into, &hook);
      EXPECT_EQ(calls.count, 1);
      EXPECT_EQ(calls.word, out.words[0]);
    }
  }
}

}  // namespace
