// SPDX-License-Identifier: BSD-3-Clause
// argon2_pverify_init: which message wins, and what a successful init
// leaves in UDF_INIT and the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "functions/fault_injection.h"
#include "functions/reference.h"
#include "functions/udf_call.h"

namespace {

using namespace std::string_literals;

const std::string usage =
    "Usage: argon2_pverify(password, hash) o argon2_pverify(password, secret, "
    "hash)";
// One text covers a wrong type in any position, while argon2_password_init names the argument at
// fault.
const std::string not_strings = "Error: tutti i parametri devono essere stringhe";
const std::string password_empty =
    "Error: la password non può essere NULL o vuota";
const std::string hash_empty = "Error: l'hash non può essere NULL o vuoto";
const std::string bad_prefix =
    "Error: formato dell'hash non valido, deve iniziare con $argon2id$";
const std::string secret_too_long = "Error: il secret non può superare 64 byte";

struct Refusal {
  const char *name;
  std::vector<Arg> arguments;
  std::string message;
};

// The rows with two faults fix the order of the later checks: password, secret length, empty hash,
// prefix, and last the decoding. A 65-byte secret is thus reported even when the hash is empty or
// starts with $argon2i$.
TEST(PverifyInit, RefusesWithTheFirstFailingChecksMessage) {
  // m 64 is below the 1024 that argon2_password_init demands. Verification takes its costs from
  // the string and has no such minimum, as SuccessLeavesTheDecodedRecord shows, so a cheap
  // reference hash will do.
  const std::string hash = library_encoded("pw", "saltsalt", {64, 1, 1, 32});
  // This is what follows the 10-character prefix, so the argon2i, argon2d and capitalised rows
  // differ from an accepted hash in the prefix alone.
  const std::string tail = hash.substr(std::strlen("$argon2id$"));
  const std::string secret65(65, 's');
  // The hash counts with its full argument length. A valid string followed by a NUL must fail with
  // -32, although a reader stopping at the NUL would accept it. If the part before the NUL has a
  // bad value, that code wins: t=0 gives -12. "$argon2id" has 9 characters, one short of the
  // prefix, and gets the prefix message, not the decoding one.
  const Refusal cases[] = {
      {"one argument", {str("pw")}, usage},
      {"four arguments", {str("pw"), str(""), str(hash), str("")}, usage},
      {"password not a string", {int_arg(1), str(hash)}, not_strings},
      {"hash not a string", {str("pw"), real_arg(1)}, not_strings},
      {"secret not a string", {str("pw"), int_arg(1), str(hash)}, not_strings},
      {"hash of the 3-argument form not a string",
       {str("pw"), str("k"), decimal_arg("1")}, not_strings},
      {"empty password", {str(""), str(hash)}, password_empty},
      {"password length above 2^32 - 1",
       {Arg{STRING_RESULT, "pw"s, (1ul << 32) + 2}, str(hash)}, password_empty},
      {"NULL password before the empty hash", {null_arg(), str("")},
       password_empty},
      {"secret of 65 bytes before the empty hash",
       {str("pw"), str(secret65), str("")}, secret_too_long},
      {"secret of 65 bytes before the prefix",
       {str("pw"), str(secret65), str("$argon2i$")}, secret_too_long},
      {"NULL hash", {str("pw"), null_arg()}, hash_empty},
      {"empty hash", {str("pw"), str("")}, hash_empty},
      {"NULL hash after a NULL secret", {str("pw"), null_arg(), null_arg()},
       hash_empty},
      {"argon2i", {str("pw"), str("$argon2i$" + tail)}, bad_prefix},
      {"argon2d", {str("pw"), str("$argon2d$" + tail)}, bad_prefix},
      {"capitalised", {str("pw"), str("$Argon2id$" + tail)}, bad_prefix},
      {"shorter than the prefix", {str("pw"), str("$argon2id")}, bad_prefix},
      {"NUL inside the prefix", {str("pw"), str("$argon2id\0$"s + tail)},
       bad_prefix},
      {"malformed field", {str("pw"), str("$argon2id$v=19$m=64,t=1,p=1$!$x")},
       "Error: decodifica dell'hash fallita con codice -32: Decoding failed"},
      {"trailing characters", {str("pw"), str(hash + "$")},
       "Error: decodifica dell'hash fallita con codice -32: Decoding failed"},
      {"a NUL and text behind a valid string",
       {str("pw"), str(hash + "\0garbage$$"s)},
       "Error: decodifica dell'hash fallita con codice -32: Decoding failed"},
      {"a NUL alone behind a valid string", {str("pw"), str(hash + "\0"s)},
       "Error: decodifica dell'hash fallita con codice -32: Decoding failed"},
      {"a bad value wins over the NUL behind it",
       {str("pw"), str("$argon2id$v=19$m=64,t=0,p=1$c2FsdHNhbHQ$" +
                       hash.substr(hash.rfind('$') + 1) + "\0x"s)},
       "Error: decodifica dell'hash fallita con codice -12: Time cost is too small"},
      {"prefix alone", {str("pw"), str("$argon2id$")},
       "Error: decodifica dell'hash fallita con codice -32: Decoding failed"},
      {"4-byte salt",
       {str("pw"), str("$argon2id$v=19$m=64,t=1,p=1$c2FsdA$" +
                       hash.substr(hash.rfind('$') + 1))},
       "Error: decodifica dell'hash fallita con codice -6: Salt is too short"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    my_bool result;
    {
      // Tracking covers the init call alone. The rows that fail in decoding matter most here,
      // since the password has passed its checks by then and whatever init has allocated must be
      // freed again.
      fault::Tracking tracking;
      result = call.pverify_init();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(call.message_text(), c.message);
    // The marker must survive in ptr, as after a refused argon2_password_init.
    EXPECT_EQ(call.initid.ptr, UdfCall::host_ptr);
    EXPECT_EQ(fault::live_block_count(), 0u) << "a failed init left a block";
    // The types are only tested.
    for (unsigned i = 0; i < call.args.arg_count; ++i)
      EXPECT_EQ(call.args.arg_type[i], c.arguments[i].type);
  }
}

TEST(PverifyInit, SuccessLeavesTheDecodedRecord) {
  const std::string salt = "0123456789";
  // The 10-byte salt, 16-byte tag and costs 64, 2, 2 all differ from argon2_password's defaults,
  // so a record filled with defaults instead of decoded values would fail below.
  const std::string hash = library_encoded("pw", salt, {64, 2, 2, 16});
  const std::string secret64(64, 'k');
  // In the three-argument form the secret stands in the middle and the hash moves to the end. The
  // secret has the largest accepted size, 64 bytes.
  UdfCall call({str("pw"), str(secret64), str(hash)});
  ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
  EXPECT_TRUE(call.message_untouched());
  // The result is not nullable: a row that fails answers 0, where argon2_password returns NULL.
  EXPECT_EQ(call.initid.maybe_null, 0);
  EXPECT_EQ(call.initid.max_length, 1u) << "one digit";
  const Argon2_Context *context = call.context();
  ASSERT_NE(context, nullptr);
  // A different address with equal bytes shows that the record has its own copy of the password.
  EXPECT_NE(context->pwd, reinterpret_cast<uint8_t *>(call.args.args[0]));
  ASSERT_EQ(context->pwdlen, 2u);
  EXPECT_EQ(std::memcmp(context->pwd, "pw", 2), 0);
  ASSERT_EQ(context->secretlen, 64u);
  EXPECT_EQ(std::memcmp(context->secret, secret64.data(), 64), 0);
  ASSERT_EQ(context->saltlen, salt.size());
  EXPECT_EQ(std::memcmp(context->salt, salt.data(), salt.size()), 0);
  // The tag length is not an argument here; it follows from the tag decoded from the string.
  EXPECT_EQ(context->outlen, 16u);
  EXPECT_EQ(context->m_cost, 64u);
  EXPECT_EQ(context->t_cost, 2u);
  EXPECT_EQ(context->lanes, 2u);
  // The string carries a single p value, which must fill both lanes and threads.
  EXPECT_EQ(context->threads, 2u);
  // The constant is 0x13, decimal 19, written as v=19 in the encoded string.
  EXPECT_EQ(context->version, static_cast<uint32_t>(ARGON2_VERSION_13));
  EXPECT_EQ(context->flags, 0u);
}

}  // namespace
