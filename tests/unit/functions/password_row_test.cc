// SPDX-License-Identifier: BSD-3-Clause
// argon2_password rows: the string is libargon2's for the same inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/reference.h"
#include "functions/udf_call.h"

namespace {

// The salt is a plain string, not an optional, because the reference hash can be computed ahead
// only from a known salt.
struct HashCase {
  const char *name;
  std::optional<std::string> secret;  // nullopt: SQL NULL
  std::string salt;
  Costs costs;
  // When false, len is left out of the call, and costs.len must then be 32, the module's default,
  // for both strings to agree.
  bool give_len;
  std::string password = "correct horse";
};

std::vector<Arg> arguments_for(const std::string &password, const HashCase &c) {
  std::vector<Arg> arguments = {
      str(password), c.secret ? str(*c.secret) : null_arg(), str(c.salt),
      int_arg(c.costs.m), int_arg(c.costs.t), int_arg(c.costs.p)};
  if (c.give_len) arguments.push_back(int_arg(c.costs.len));
  return arguments;
}

TEST(PasswordRow, MatchesTheLibrarysEncodedHash) {
  // A length of 70,001 cut to 16 bits would be 4465. The final "y" makes the hash depend on the
  // last byte too.
  const HashCase cases[] = {
      {"six arguments", std::nullopt, "0123456789abcdef", {1024, 1, 1, 32}, false},
      {"len 16, t 2, p 2, 8-byte salt", std::nullopt, "saltsalt",
       {1024, 2, 2, 16}, true},
      {"len 64, 32-byte salt", std::nullopt, std::string(32, 'S'),
       {2048, 1, 1, 64}, true},
      {"p 4", std::nullopt, "0123456789abcdef", {1024, 1, 4, 32}, false},
      {"empty secret is no secret", std::string(), "0123456789abcdef",
       {1024, 1, 1, 32}, false},
      {"salt bytes taken raw", std::nullopt, std::string("\0\xff\x01salt\0\0", 9),
       {1024, 1, 1, 32}, false},
      // Its length does not fit in 16 bits.
      {"70,001-byte password", std::nullopt, "0123456789abcdef",
       {1024, 1, 1, 32}, false, std::string(70000, 'x') + "y"},
  };
  for (const HashCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string &password = c.password;
    // The reference is made without a key, so the NULL and empty-secret rows must both give an
    // unkeyed hash.
    const std::string expected = library_encoded(password, c.salt, c.costs);
    UdfCall call(arguments_for(password, c));
    ASSERT_EQ(call.password_init(), 0) << call.message_text();
    std::optional<std::string> first = call.password_row();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(call.is_null, 0);
    EXPECT_EQ(call.error, 0);
    EXPECT_EQ(*first, expected);
    // Every row computes the same string from the same record.
    EXPECT_EQ(call.password_row(), first);
    // The library's verifier accepts what the module wrote.
    EXPECT_EQ(argon2id_verify(first->c_str(), password.data(), password.size()),
              ARGON2_OK);
    // The mismatch shows that the acceptance above depends on the password.
    EXPECT_EQ(argon2id_verify(first->c_str(), "wrong", 5),
              ARGON2_VERIFY_MISMATCH);
  }
}

// The encoded string has no field for a key and argon2id_verify takes none, so it cannot check a
// keyed hash. The expected string is therefore the unkeyed one, which has the same salt and costs,
// with its tag replaced by the keyed tag.
TEST(PasswordRow, KeyedHashCarriesTheLibrarysKeyedTag) {
  const std::string password = "pw", secret = "pepper-0123456789", salt = "saltsaltsalt";
  const Costs costs{1024, 1, 2, 32};
  const std::vector<uint8_t> tag = library_tag(password, secret, salt, costs);
  // The keyed tag differs from the plain one, so the secret was used.
  ASSERT_NE(tag, library_tag(password, "", salt, costs));

  UdfCall call({str(password), str(secret), str(salt), int_arg(costs.m),
                int_arg(costs.t), int_arg(costs.p)});
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  std::optional<std::string> result = call.password_row();
  ASSERT_TRUE(result.has_value());
  // The raw tag stays in the record's out buffer after the row. Checking it first tells a wrong
  // computation from a wrong encoding.
  EXPECT_EQ(bytes_of(call.context()->out, call.context()->outlen), tag);
  EXPECT_EQ(*result, with_tag(library_encoded(password, salt, costs), tag));
}

TEST(PasswordRow, DefaultCostsAndDrawnSalt) {
  const std::string password = "hunter2";
  UdfCall call({str(password)});
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  std::optional<std::string> result = call.password_row();
  ASSERT_TRUE(result.has_value());
  // 22 characters of salt and 43 of tag.
  EXPECT_EQ(result->size(), 97u);
  // A search backwards from position 0 can match just there, so this tests for a prefix.
  EXPECT_EQ(result->rfind("$argon2id$v=19$m=65536,t=3,p=1$", 0), 0u) << *result;
  // The salt is random, so no string can be expected; the verifier reads salt and costs from the
  // result.
  EXPECT_EQ(argon2id_verify(result->c_str(), password.data(), password.size()),
            ARGON2_OK);
}

}  // namespace
