// SPDX-License-Identifier: BSD-3-Clause
// argon2_pverify rows, against strings from libargon2, from its command-line
// tool and from argon2_password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "functions/entry_points.h"
#include "functions/fault_injection.h"
#include "functions/reference.h"
#include "functions/udf_call.h"

namespace {

using namespace std::string_literals;

// Each test hands a UdfCall a candidate password and an encoded hash whose answer is known, runs
// init, then one or more rows, and checks the 0 or 1 that comes back. The hashes come from
// libargon2, from its tool, from an argon2_password call or from a literal; with_tag puts in a
// keyed or altered tag where the library's own string does not have one. The verify helpers keep
// the order of init before rows for tests that need only the answer. Tests that look at the
// decoded tag or at the release drive the UdfCall themselves.
const std::string password = "s3cret pass";
const std::string salt = "NaCl-NaCl-NaCl";
constexpr Costs small{64, 1, 1, 32};

// Runs one argon2_pverify call site over `rows` rows; every row must give
// the same answer, which is returned (-1 when init fails).
long long verify(const std::vector<Arg> &arguments, int rows = 1) {
  UdfCall call(arguments);
  // An ASSERT cannot be used in a function that returns a value, so a failed init is recorded here
  // and execution goes on. The -1 returned below is neither 0 nor 1, so the caller's own
  // comparison fails as well.
  EXPECT_EQ(call.pverify_init(), 0) << call.message_text();
  if (call.initid.ptr == UdfCall::host_ptr) return -1;
  long long first = call.pverify_row();
  EXPECT_EQ(call.error, 0);
  // The first row has already run above, so this starts at 1: with rows = 3 it makes two more
  // calls on the same record.
  for (int i = 1; i < rows; ++i) EXPECT_EQ(call.pverify_row(), first);
  return first;
}

long long verify(const std::string &candidate, const std::string &hash) {
  return verify({str(candidate), str(hash)});
}

enum class SecretArg { absent, null, empty, right, wrong };

struct SecretCase {
  const char *name;
  SecretArg secret;
  bool keyed_hash;
  // Holds for the right password only; with the wrong one the test expects 0 in every case.
  long long expected;
};

TEST(PverifyRow, AnswersWithAndWithoutSecret) {
  const std::string key = "pepper";
  const std::string plain = library_encoded(password, salt, small);
  // The library call behind `plain` takes no secret. The secret changes only the tag, so the costs
  // and salt of `plain` are kept and the last field is replaced.
  const std::string keyed =
      with_tag(plain, library_tag(password, key, salt, small));
  const SecretCase cases[] = {
      {"two arguments", SecretArg::absent, false, 1},
      {"NULL secret is the two-argument form", SecretArg::null, false, 1},
      {"empty secret is no secret", SecretArg::empty, false, 1},
      {"keyed hash, right secret", SecretArg::right, true, 1},
      {"keyed hash, wrong secret", SecretArg::wrong, true, 0},
      {"keyed hash, no secret", SecretArg::absent, true, 0},
      {"keyed hash, NULL secret", SecretArg::null, true, 0},
      {"keyed hash, empty secret", SecretArg::empty, true, 0},
      {"plain hash, a secret", SecretArg::right, false, 0},
  };
  for (const SecretCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string &hash = c.keyed_hash ? keyed : plain;
    for (bool right_password : {true, false}) {
      // The wrong password is the right one without its last letter, so a comparison that stopped
      // at the shorter length would show up here.
      std::vector<Arg> arguments = {str(right_password ? password : "s3cret pas")};
      switch (c.secret) {
        case SecretArg::absent: break;
        case SecretArg::null: arguments.push_back(null_arg()); break;
        case SecretArg::empty: arguments.push_back(str("")); break;
        case SecretArg::right: arguments.push_back(str(key)); break;
        // Same length as the key and different only in the case of the last letter.
        case SecretArg::wrong: arguments.push_back(str("peppeR")); break;
      }
      // The hash is the last argument in both forms: `absent` pushed nothing and gives two
      // arguments, while the other choices give three.
      arguments.push_back(str(hash));
      // Several rows: a row must not disturb what the next compares with.
      EXPECT_EQ(verify(arguments, 3), right_password ? c.expected : 0)
          << (right_password ? "right" : "wrong") << " password";
    }
  }
}

TEST(PverifyRow, DecodedTagIsUnchangedByRows) {
  const std::string hash = library_encoded(password, salt, small);
  // One candidate matches and one does not, so both outcomes are checked for side effects. The s
  // suffix gives both list elements the same type, which the range loop needs to deduce its list.
  for (const std::string &candidate : {password, "other"s}) {
    UdfCall call({str(candidate), str(hash)});
    ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
    // Taken before the first row, as a separate copy; comparing the context with itself afterwards
    // would prove nothing.
    const std::vector<uint8_t> decoded =
        bytes_of(call.context()->out, call.context()->outlen);
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(call.pverify_row(), candidate == password ? 1 : 0);
    EXPECT_EQ(bytes_of(call.context()->out, call.context()->outlen), decoded);
  }
}

struct TagCase {
  uint32_t length;
  // An index into the tag, so it must be below `length`.
  size_t altered_byte;
  long long expected;
};

TEST(PverifyRow, ComparesAtMostTheFirst32TagBytes) {
  // The 64-byte cases mark the boundary: altering byte 31 gives 0, altering byte 32 still gives 1.
  // A 16-byte tag is compared to its end, so its byte 15 counts.
  const TagCase cases[] = {
      {16, 0, 0}, {16, 15, 0}, {32, 31, 0}, {64, 0, 0}, {64, 31, 0},
      {64, 32, 1}, {64, 63, 1}, {100, 99, 1},
  };
  for (const TagCase &c : cases) {
    SCOPED_TRACE("tag of " + std::to_string(c.length) + " bytes, byte " +
                 std::to_string(c.altered_byte) + " altered");
    const Costs costs{64, 1, 1, c.length};
    // With an empty secret this equals the tag inside library_encoded's string for the same costs,
    // so the bit flipped below is the only difference. The length is part of the costs because
    // Argon2 mixes it into the hash: a 64-byte tag does not begin with the 32-byte one.
    std::vector<uint8_t> tag = library_tag(password, "", salt, costs);
    tag[c.altered_byte] ^= 0x01;
    const std::string hash = with_tag(library_encoded(password, salt, costs), tag);
    EXPECT_EQ(verify(password, hash), c.expected) << hash;
  }
}

TEST(PverifyRow, UnallocatableMemoryCostAnswers0OnEveryRowAndStillReleases) {
  // Valid for the reader, but the library cannot get 4 TiB of memory.
  const std::string hash =
      "$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHQ$"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  UdfCall call({str(password), str("key"), str(hash)});
  {
    // Alive from before init until after deinit, so the record's allocation and its release both
    // happen under it.
    fault::Tracking tracking;
    ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
    const std::vector<uint8_t> decoded =
        bytes_of(call.context()->out, call.context()->outlen);
    for (int row = 0; row < 2; ++row) {
      // 5 is neither of the values a flag would take, so a write of 0 or of 1 would be noticed.
      // The entry point is called directly to let the test own both flag bytes.
      char is_null = 5;
      char error = 0;
      EXPECT_EQ(argon2_pverify(&call.initid, &call.args, &is_null, &error), 0);
      // The server would make the error flag a NULL, which IF NOT lets by.
      EXPECT_EQ(error, 0) << "a failed verification is a plain 0";
      EXPECT_EQ(is_null, 5) << "is_null is never written";
    }
    EXPECT_EQ(bytes_of(call.context()->out, call.context()->outlen), decoded);
    call.deinit();
  }
  EXPECT_EQ(call.initid.ptr, nullptr);
  EXPECT_EQ(fault::live_block_count(), 0u);
}

struct ToolCase {
  const char *name;
  Costs costs;
  bool version_10;
  // Needs version_10 as well, because the test looks for the text v=16$ and fails if it is not
  // there.
  bool drop_version_field;
};

TEST(PverifyRow, VerifiesStringsFromTheArgon2Tool) {
  const ToolCase cases[] = {
      {"defaults of the string", {64, 1, 1, 32}, false, false},
      {"two lanes, two passes, short tag", {128, 2, 2, 16}, false, false},
      {"long tag", {256, 1, 4, 64}, false, false},
      {"version 16", {64, 2, 1, 32}, true, false},
      {"version 16 without its version field", {64, 2, 1, 32}, true, true},
  };
  for (const ToolCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> hash =
        tool_encoded("Tr0ub4dor", "saltysaltysalt", c.costs, c.version_10);
    // Ends the whole test, not just this case.
    if (!hash) GTEST_SKIP() << "the argon2 tool is not installed";
    if (c.drop_version_field) {
      const std::string field = "v=16$";
      // "$argon2id$" is 10 characters long, so the field must start at index 10. Erasing its 5
      // characters leaves "$argon2id$m=64,...". A missing field stops the test here, before erase
      // is given an invalid position.
      ASSERT_EQ(hash->find(field), std::strlen("$argon2id$")) << *hash;
      hash->erase(hash->find(field), field.size());
    }
    EXPECT_EQ(verify("Tr0ub4dor", *hash), 1) << *hash;
    EXPECT_EQ(verify("Tr0ub4dos", *hash), 0) << *hash;
  }
}

TEST(PverifyRow, VerifiesLibraryStringsOfManyShapes) {
  // Tag lengths run from 4 bytes, the shortest Argon2 allows, to 100, well past the 32 that are
  // compared.
  const Costs shapes[] = {
      {64, 1, 1, 4}, {64, 1, 2, 16}, {64, 2, 4, 32}, {64, 1, 1, 64},
      {96, 1, 2, 100},
  };
  for (const Costs &costs : shapes) {
    const std::string hash = library_encoded(password, salt, costs);
    SCOPED_TRACE(hash);
    EXPECT_EQ(verify(password, hash), 1);
    EXPECT_EQ(verify("not it", hash), 0);
  }
}

// The NULL third argument leaves the salt to be drawn, so the result cannot be compared with a
// fixed string and is verified instead. The integers are m = 1024, t = 1, p = 2 and a 16-byte tag.
TEST(PverifyRow, VerifiesWhatArgon2PasswordWrites) {
  // A drawn salt and a secret, which no library string above carries.
  UdfCall hashing({str(password), str("pepper"), null_arg(), int_arg(1024),
                   int_arg(1), int_arg(2), int_arg(16)});
  ASSERT_EQ(hashing.password_init(), 0) << hashing.message_text();
  std::optional<std::string> hash = hashing.password_row();
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(verify({str(password), str("pepper"), str(*hash)}), 1);
  // A 0 without the secret shows that the secret really went into the tag.
  EXPECT_EQ(verify({str(password), str(*hash)}), 0);
  EXPECT_EQ(verify({str("wrong"), str("pepper"), str(*hash)}), 0);
}

}  // namespace
