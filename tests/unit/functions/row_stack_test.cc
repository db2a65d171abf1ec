// SPDX-License-Identifier: BSD-3-Clause
// What a row leaves in its own frames once it returns: no piece of the tag
// it computed. The frames are dead but their bytes stay where they were
// until something else writes there, so the test looks through the stack
// from its own frame down to where the row's computation asked for its
// connection (the server stand-in's frame, below the row's frames and above
// the engine's) for every 16-byte piece of the tag, which it knows from
// libargon2.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "functions/reference.h"
#include "functions/server_stand_in.h"
#include "functions/udf_call.h"

namespace {

// Pieces of `tag` (16 bytes each) found in [low, this frame). Reads dead
// stack bytes on purpose, so it is neither instrumented nor inlined, and
// calls nothing that would write over them first.
__attribute__((noinline, no_sanitize("address", "undefined")))
int pieces_below(uintptr_t low, const uint8_t *tag, size_t length) {
  const auto high = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0 || low >= high) return -1;
  int found = 0;
  for (size_t piece = 0; piece + 16 <= length; piece += 16) {
    for (uintptr_t at = low; at + 16 <= high; ++at) {
      const volatile uint8_t *bytes = reinterpret_cast<const volatile uint8_t *>(at);
      size_t same = 0;
      while (same < 16 && bytes[same] == tag[piece + same]) ++same;
      if (same == 16) {
        ++found;
        break;
      }
    }
  }
  return found;
}

// Zeroes the stack below the caller's frame, so that what libargon2 left
// there while the test worked out the tag is gone before the row runs.
__attribute__((noinline)) void scrub_stack_below() {
  volatile uint8_t scratch[64 << 10];
  for (volatile uint8_t &byte : scratch) byte = 0;
}

struct StackCase {
  const char *name;
  bool hashing;  // argon2_password, else argon2_pverify
  std::string candidate;
  Costs costs;
};

TEST(RowStack, NoPieceOfTheComputedTagStaysOnTheStack) {
  const std::string password = "s3cret pass";
  const std::string secret = "pepper";
  const std::string salt = "NaCl-NaCl-NaCl";
  const StackCase cases[] = {
      {"verification that matches", false, password, {64, 1, 1, 32}},
      {"verification that does not match", false, "not it", {64, 1, 1, 32}},
      // Only the first 32 bytes are compared; all 64 are computed.
      {"verification of a 64-byte tag", false, password, {64, 1, 2, 64}},
      {"hashing", true, password, {1024, 1, 2, 64}},
  };
  for (const StackCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> fresh = library_tag(c.candidate, secret, salt, c.costs);
    std::vector<Arg> arguments;
    if (c.hashing) {
      arguments = {str(c.candidate), str(secret), str(salt), int_arg(c.costs.m),
                   int_arg(c.costs.t), int_arg(c.costs.p), int_arg(c.costs.len)};
    } else {
      const std::string hash = with_tag(library_encoded(password, salt, c.costs),
                                        library_tag(password, secret, salt, c.costs));
      arguments = {str(c.candidate), str(secret), str(hash)};
    }
    UdfCall call(arguments);
    int found = 0;
    // Init asks for the connection too (which phase of the statement it
    // runs in): the count starts after it.
    if (c.hashing) {
      ASSERT_EQ(call.password_init(), 0) << call.message_text();
      server_stand_in::reset();
      scrub_stack_below();
      ASSERT_TRUE(call.password_row().has_value());
      found = pieces_below(server_stand_in::last_connection_frame(), fresh.data(),
                           fresh.size());
    } else {
      ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
      server_stand_in::reset();
      scrub_stack_below();
      EXPECT_EQ(call.pverify_row(), c.candidate == password ? 1 : 0);
      found = pieces_below(server_stand_in::last_connection_frame(), fresh.data(),
                           fresh.size());
    }
    ASSERT_EQ(server_stand_in::computations(), 1);
    EXPECT_EQ(found, 0) << found << " of " << fresh.size() / 16
                        << " pieces of the tag left on the stack";
  }
}

}  // namespace
