// SPDX-License-Identifier: BSD-3-Clause
// argon2_password_init: which message wins, what is accepted, and the
// record and UDF_INIT fields a successful init leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "functions/fault_injection.h"
#include "functions/udf_call.h"

namespace {

using namespace std::string_literals;

// These texts are shared by several rows below and compared whole with message_text(), so one
// changed word or accent in the module's message fails the test.
const std::string usage =
    "Usage: argon2_password(password [, secret [, salt [, m, t, p [, len]]]])";
const std::string password_empty =
    "Error: la password non può essere NULL o vuota";
// With four or five arguments the group of costs is incomplete, and this text is expected instead
// of the usage line.
const std::string all_three =
    "Error: se si specificano i parametri di configurazione, devono essere "
    "forniti tutti e tre: m, t, p";
const std::string bad_len =
    "Error: la lunghezza dell'hash deve essere 16, 32 o 64 byte";

// Six arguments with a salt and the given m, t, p.
std::vector<Arg> costs(Arg m, Arg t, Arg p) {
  // The password, the NULL secret and the 8-byte salt pass their checks, so m, t and p are the
  // first values that can be refused.
  return {str("pw"), null_arg(), str("saltsalt"), m, t, p};
}
std::vector<Arg> costs(long long m, long long t, long long p) {
  return costs(int_arg(m), int_arg(t), int_arg(p));
}

struct Refusal {
  const char *name;
  std::vector<Arg> arguments;
  std::string message;
};

// Several rows carry two faults, and the expected message shows which check runs first. Read
// together they fix this order: argument count, types of password, secret and salt, incomplete
// costs, len, empty password, secret length, salt length, m, t, p. In "salt before m" the 7-byte
// salt and the three zero costs are both wrong, and the salt is reported.
TEST(PasswordInit, RefusesWithTheFirstFailingChecksMessage) {
  const std::string secret65(65, 's');
  // Costs are judged as unsigned 32-bit values: -1 becomes 4294967295, so it is reported as too
  // large. 4294968320 is 2^32 + 1024, which reduces to 1024 and passes as m, while 4294967296
  // reduces to 0 and fails as t. A password length must not be reduced like that: 2^32 + 2 would
  // become 2, the true size of "pw", yet the row expects a refusal.
  const Refusal cases[] = {
      {"no arguments", {}, usage},
      {"eight arguments", std::vector<Arg>(8, str("x")), usage},
      {"password not a string", {int_arg(1)},
       "Error: password deve essere una stringa"},
      {"password type before secret type", {real_arg(1), int_arg(1)},
       "Error: password deve essere una stringa"},
      {"secret not a string", {str("pw"), int_arg(1)},
       "Error: secret deve essere una stringa"},
      {"secret type before salt type",
       {str("pw"), decimal_arg("1"), int_arg(1)},
       "Error: secret deve essere una stringa"},
      {"salt not a string", {str("pw"), str(""), real_arg(1)},
       "Error: salt deve essere una stringa"},
      {"salt type before count of costs",
       {str("pw"), str(""), int_arg(1), int_arg(1024)},
       "Error: salt deve essere una stringa"},
      {"four arguments", {str("pw"), null_arg(), null_arg(), int_arg(1024)},
       all_three},
      {"five arguments, empty password",
       {str(""), null_arg(), null_arg(), int_arg(1024), int_arg(1)}, all_three},
      {"len 48", {str("pw"), null_arg(), null_arg(), int_arg(1024), int_arg(1),
                  int_arg(1), int_arg(48)}, bad_len},
      {"len 48 before the empty password",
       {str(""), null_arg(), null_arg(), int_arg(1024), int_arg(1), int_arg(1),
        int_arg(48)}, bad_len},
      {"len -1 before the NULL password",
       {null_arg(), null_arg(), null_arg(), int_arg(1024), int_arg(1),
        int_arg(1), int_arg(-1)}, bad_len},
      {"empty password", {str("")}, password_empty},
      {"NULL password", {null_arg()}, password_empty},
      // Records carry 32-bit lengths; nothing is copied or cut.
      {"password length above 2^32 - 1",
       {Arg{STRING_RESULT, "pw"s, (1ul << 32) + 2}}, password_empty},
      {"empty password before a long secret", {str(""), str(secret65)},
       password_empty},
      {"secret of 65 bytes", {str("pw"), str(secret65)},
       "Error: il secret non può superare 64 byte"},
      // A verification's arguments run through this function: the hash
      // would be taken as the key.
      {"secret that is an encoded hash, two arguments",
       {str("pw"), str("$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$AAAAAAAAAAAAAAAAAAAAAA")},
       "Error: il secret non può essere un hash Argon2 codificato"},
      {"secret that begins like one", {str("pw"), str("$argon2")},
       "Error: il secret non può essere un hash Argon2 codificato"},
      {"secret length before salt length",
       {str("pw"), str(secret65), str("short")},
       "Error: il secret non può superare 64 byte"},
      {"salt of 7 bytes", {str("pw"), null_arg(), str("1234567")},
       "Error: il salt deve essere di almeno 8 byte"},
      {"empty salt", {str("pw"), null_arg(), str("")},
       "Error: il salt deve essere di almeno 8 byte"},
      {"salt of 33 bytes", {str("pw"), null_arg(), str(std::string(33, 'a'))},
       "Error: il salt non può superare 32 byte"},
      {"salt before m",
       {str("pw"), null_arg(), str("1234567"), int_arg(0), int_arg(0),
        int_arg(0)},
       "Error: il salt deve essere di almeno 8 byte"},
      {"m 1023", costs(1023, 1, 1),
       "Error: il parametro m deve essere almeno 1024"},
      {"m 1048577", costs(1048577, 1, 1),
       "Error: il parametro m non può superare 1048576"},
      {"m -1", costs(-1, 1, 1), "Error: il parametro m non può superare 1048576"},
      {"m before t", costs(0, 0, 1),
       "Error: il parametro m deve essere almeno 1024"},
      {"t 0", costs(1024, 0, 1), "Error: il parametro t deve essere almeno 1"},
      {"t 11", costs(1024, 11, 1), "Error: il parametro t non può superare 10"},
      {"t -1", costs(1024, -1, 1), "Error: il parametro t non può superare 10"},
      {"t before p", costs(1024, 11, 0),
       "Error: il parametro t non può superare 10"},
      {"p 0", costs(1024, 1, 0), "Error: il parametro p deve essere almeno 1"},
      {"p 33", costs(1024, 1, 33), "Error: il parametro p non può superare 32"},
      {"p -1", costs(1024, 1, -1), "Error: il parametro p non può superare 32"},
      {"m of 2^32 + 1024 is 1024, t of 2^32 is 0",
       costs(4294968320, 4294967296, 1),
       "Error: il parametro t deve essere almeno 1"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    my_bool result;
    {
      // The inner scope holds just the init call, which keeps the strings built by the test out of
      // the tracking. The count is read after the scope closes, so a block still live then came
      // from init and was not freed on the refusal path.
      fault::Tracking tracking;
      result = call.password_init();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(call.message_text(), c.message);
    // ptr must still hold the marker: a refused init has stored no record there.
    EXPECT_EQ(call.initid.ptr, UdfCall::host_ptr);
    EXPECT_EQ(fault::live_block_count(), 0u) << "a failed init left a block";
  }
}

// Five arguments are refused, yet the types of the fourth and fifth must already be rewritten.
// They arrive as a string and a real, so INT_RESULT can only come from init. In the UDF interface
// this asks the server to convert the values to integers.
TEST(PasswordInit, MarksCostArgumentsIntegerEvenWhenRefusingTheirCount) {
  UdfCall call({str("pw"), null_arg(), null_arg(), str("1024"), real_arg(1)});
  ASSERT_EQ(call.password_init(), 1);
  EXPECT_EQ(call.args.arg_type[0], STRING_RESULT);
  EXPECT_EQ(call.args.arg_type[3], INT_RESULT);
  EXPECT_EQ(call.args.arg_type[4], INT_RESULT);
}

struct Expected {
  std::string secret;  // its bytes, when there is a secret key
  // Kept apart from the bytes because an empty secret is accepted too: its row has true here with
  // an empty string, and the test then checks for length 0.
  bool has_secret;
  std::string salt;  // its bytes when given; empty for a drawn salt
  // The tag length comes first here although len is the last SQL argument: 16, 2048, 1, 1 means a
  // 16-byte tag with m 2048, t 1 and p 1.
  uint32_t outlen, m, t, p;
};

struct Acceptance {
  const char *name;
  std::vector<Arg> arguments;
  Expected expected;
};

TEST(PasswordInit, AcceptsAndRecordsTheArguments) {
  const std::string secret64(64, 'k');
  // The s suffix keeps the eight NUL bytes. Built from a plain C string, the salt would be empty
  // and refused as too short.
  const std::string salt_with_nuls = "\0\0\0\0\0\0\0\0"s;
  // Many rows sit on the accepted edge next to a value refused above, such as a 64-byte secret or
  // m 1024. 4294967299 is 2^32 + 3, so t is recorded as 3. A NULL cost falls back to its own
  // default and leaves the others alone: NULL, 2, 3 gives 65536, 2, 3.
  const Acceptance cases[] = {
      {"password only: defaults", {str("pw")},
       {"", false, "", 32, 65536, 3, 1}},
      {"NULL optional arguments keep the defaults",
       {str("pw"), null_arg(), null_arg(), null_arg(), null_arg(INT_RESULT),
        null_arg(), null_arg()},
       {"", false, "", 32, 65536, 3, 1}},
      {"secret of 64 bytes", {str("pw"), str(secret64)},
       {secret64, true, "", 32, 65536, 3, 1}},
      {"empty secret", {str("pw"), str("")}, {"", true, "", 32, 65536, 3, 1}},
      // Only a key that begins like an encoded hash, and only as the
      // second of two arguments, is taken for a verification's hash.
      {"secret with an encoded hash after its start",
       {str("pw"), str("k $argon2id$")}, {"k $argon2id$", true, "", 32, 65536, 3, 1}},
      {"secret that begins like an encoded hash, with a salt",
       {str("pw"), str("$argon2id$"), str("saltsalt")},
       {"$argon2id$", true, "saltsalt", 32, 65536, 3, 1}},
      {"secret with a NUL inside", {str("pw"), str("a\0b"s)},
       {"a\0b"s, true, "", 32, 65536, 3, 1}},
      {"salt of 8 NUL bytes", {str("pw"), null_arg(), str(salt_with_nuls)},
       {"", false, salt_with_nuls, 32, 65536, 3, 1}},
      {"salt of 32 bytes", {str("pw"), null_arg(), str(std::string(32, 'z'))},
       {"", false, std::string(32, 'z'), 32, 65536, 3, 1}},
      {"lowest costs", costs(1024, 1, 1), {"", false, "saltsalt", 32, 1024, 1, 1}},
      {"highest costs", costs(1048576, 10, 32),
       {"", false, "saltsalt", 32, 1048576, 10, 32}},
      {"p 4 is lanes and threads", costs(1024, 2, 4),
       {"", false, "saltsalt", 32, 1024, 2, 4}},
      {"t of 3 + 2^32 counts as 3", costs(1024, 4294967299, 1),
       {"", false, "saltsalt", 32, 1024, 3, 1}},
      {"NULL m keeps its default, t and p apply",
       costs(null_arg(INT_RESULT), int_arg(2), int_arg(3)),
       {"", false, "saltsalt", 32, 65536, 2, 3}},
      {"len 16", {str("pw"), null_arg(), null_arg(), int_arg(2048), int_arg(1),
                  int_arg(1), int_arg(16)},
       {"", false, "", 16, 2048, 1, 1}},
      {"len 64", {str("pw"), null_arg(), null_arg(), int_arg(2048), int_arg(1),
                  int_arg(1), int_arg(64)},
       {"", false, "", 64, 2048, 1, 1}},
      {"NULL len keeps 32", {str("pw"), null_arg(), null_arg(), int_arg(2048),
                             int_arg(1), int_arg(1), null_arg()},
       {"", false, "", 32, 2048, 1, 1}},
  };
  for (const Acceptance &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    ASSERT_EQ(call.password_init(), 0) << call.message_text();
    EXPECT_TRUE(call.message_untouched());
    EXPECT_EQ(call.initid.maybe_null, 1);
    // The longest string these limits allow fits: 35 characters before the salt with m 1048576, t
    // 10 and p 32, then 43 for a 32-byte salt, a "$" and 86 for a 64-byte tag make 165.
    EXPECT_EQ(call.initid.max_length, 256u);
    const Argon2_Context *context = call.context();
    ASSERT_NE(context, nullptr) << "init left no record in ptr";

    const Expected &e = c.expected;
    EXPECT_NE(context->out, nullptr);
    EXPECT_EQ(context->outlen, e.outlen);
    // The password is copied: the server may free its buffer before a row.
    EXPECT_NE(context->pwd, reinterpret_cast<uint8_t *>(call.args.args[0]));
    // A wrong length ends the test here, so the memcmp below does not read past the recorded
    // bytes.
    ASSERT_EQ(context->pwdlen, 2u);
    EXPECT_EQ(std::memcmp(context->pwd, "pw", 2), 0);
    if (e.has_secret) {
      ASSERT_EQ(context->secretlen, e.secret.size());
      if (!e.secret.empty()) {
        EXPECT_NE(context->secret, reinterpret_cast<uint8_t *>(call.args.args[1]));
        EXPECT_EQ(std::memcmp(context->secret, e.secret.data(), e.secret.size()), 0);
      }
    } else {
      EXPECT_EQ(context->secret, nullptr);
      EXPECT_EQ(context->secretlen, 0u);
    }
    ASSERT_NE(context->salt, nullptr);
    // A drawn salt has no expected bytes, so its length is what can be checked here;
    // EachInitDrawsAFreshSalt looks at the bytes.
    if (e.salt.empty()) {
      EXPECT_EQ(context->saltlen, 16u);
    } else {
      ASSERT_EQ(context->saltlen, e.salt.size());
      EXPECT_NE(context->salt, reinterpret_cast<uint8_t *>(call.args.args[2]));
      EXPECT_EQ(std::memcmp(context->salt, e.salt.data(), e.salt.size()), 0);
    }
    EXPECT_EQ(context->m_cost, e.m);
    EXPECT_EQ(context->t_cost, e.t);
    // p goes into both fields: lanes changes the resulting tag, threads just how many lanes are
    // worked on at once.
    EXPECT_EQ(context->lanes, e.p);
    EXPECT_EQ(context->threads, e.p);
    EXPECT_EQ(context->version, static_cast<uint32_t>(ARGON2_VERSION_13));
    EXPECT_EQ(context->ad, nullptr);
    EXPECT_EQ(context->adlen, 0u);
    // With no callbacks, libargon2 allocates and frees its working memory itself.
    EXPECT_EQ(context->allocate_cbk, nullptr);
    EXPECT_EQ(context->free_cbk, nullptr);
    // A flag could let libargon2 wipe the password or secret after a computation. Later rows hash
    // from this same record and need both intact.
    EXPECT_EQ(context->flags, 0u);
    // The loop starts at m, the fourth argument, so cases with up to three arguments skip it. NULL
    // costs must be marked as well.
    for (unsigned i = 3; i < call.args.arg_count; ++i)
      EXPECT_EQ(call.args.arg_type[i], INT_RESULT) << "argument " << i + 1;
  }
}

// The literal holds four bytes: p, NUL, w, NUL. A length found by scanning for the first NUL would
// be 1.
TEST(PasswordInit, PasswordIsTakenWithItsNulBytes) {
  UdfCall call({str("p\0w\0"s)});
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  EXPECT_EQ(call.context()->pwdlen, 4u);
}

// Equal calls must not produce equal salts, or equal passwords would give equal hashes. Two random
// 16-byte salts match with negligible chance, so the comparison is stable.
TEST(PasswordInit, EachInitDrawsAFreshSalt) {
  UdfCall first({str("pw")});
  UdfCall second({str("pw")});
  ASSERT_EQ(first.password_init(), 0);
  ASSERT_EQ(second.password_init(), 0);
  ASSERT_EQ(first.context()->saltlen, 16u);
  ASSERT_EQ(second.context()->saltlen, 16u);
  EXPECT_NE(bytes_of(first.context()->salt, 16),
            bytes_of(second.context()->salt, 16));
}

}  // namespace
