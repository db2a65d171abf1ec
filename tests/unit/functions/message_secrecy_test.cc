// SPDX-License-Identifier: BSD-3-Clause
// No init message repeats what the caller passed: the password, the secret
// key or the hash string never show up in the text that reaches the client
// (and from there the server's error log and the client's history).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/udf_call.h"

namespace {

const std::string password = "Password-Marker-7Qx";
const std::string secret = "Secret-Marker-3Zk";
const std::string long_secret = secret + std::string(60, 'S');
// Well-formed up to a tag that fails to decode, so every check before the
// reader's passes and the decoding message is written.
const std::string bad_hash =
    "$argon2id$v=19$m=1024,t=1,p=1$SGFzaE1hcmtlclNhbHQ$HashMarkerTag=";
const std::string short_salt_hash =
    "$argon2id$v=19$m=1024,t=1,p=1$SGFzaE1hcg$SGFzaE1hcmtlclRhZ0J5dGVzMTIzNDU2Nzg";
const std::string wrong_prefix = "$argon2i$v=19$m=1024,t=1,p=1$HashMarkerPrefixCase";

// True when any run of `window` bytes of `secret_bytes` occurs in `text`.
bool leaks(const std::string &text, const std::string &secret_bytes,
           size_t window = 8) {
  if (secret_bytes.size() < window) return text.find(secret_bytes) != std::string::npos;
  for (size_t i = 0; i + window <= secret_bytes.size(); ++i) {
    if (text.find(secret_bytes.substr(i, window)) != std::string::npos) return true;
  }
  return false;
}

struct Refusal {
  const char *name;
  bool verify;
  std::vector<Arg> arguments;
};

TEST(MessageSecrecy, NoInitMessageRepeatsAnArgument) {
  const Refusal cases[] = {
      {"hash usage", false,
       {str(password), str(secret), str("saltsalt"), int_arg(1024), int_arg(1),
        int_arg(1), int_arg(32), str(password)}},
      {"hash secret not a string", false, {str(password), int_arg(1)}},
      {"hash secret too long", false, {str(password), str(long_secret)}},
      {"hash salt too short", false, {str(password), str(secret), str("Salt")}},
      {"hash m too small", false,
       {str(password), str(secret), null_arg(), int_arg(1), int_arg(1), int_arg(1)}},
      {"verify usage", true, {str(password)}},
      {"verify not strings", true, {str(password), str(secret), int_arg(1)}},
      {"verify secret too long", true,
       {str(password), str(long_secret), str(bad_hash)}},
      {"verify prefix", true, {str(password), str(secret), str(wrong_prefix)}},
      {"verify decoding", true, {str(password), str(secret), str(bad_hash)}},
      {"verify validation", true,
       {str(password), str(secret), str(short_salt_hash)}},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    ASSERT_EQ(c.verify ? call.pverify_init() : call.password_init(), 1);
    const std::string message = call.message_text();
    EXPECT_FALSE(leaks(message, password)) << message;
    EXPECT_FALSE(leaks(message, secret)) << message;
    // The fixed prefix "$argon2id$" is part of the format message itself;
    // what must not appear is the rest of the caller's string.
    for (const std::string &hash : {bad_hash, short_salt_hash, wrong_prefix}) {
      EXPECT_FALSE(leaks(message, hash.substr(10))) << message;
    }
  }
}

}  // namespace
