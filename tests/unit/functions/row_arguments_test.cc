// SPDX-License-Identifier: BSD-3-Clause
// What the row entries do with their arguments: they compute from the
// record's own copies, fail the statement of a row whose arguments are not
// what init saw, and compute once per call site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/server_stand_in.h"
#include "functions/reference.h"
#include "functions/udf_call.h"

namespace {

// The variant "s3cret pasS" used further down has the same 11 bytes except the last, so a check
// that compared only lengths would let it through.
const std::string password = "s3cret pass";
const std::string salt = "NaCl-NaCl-NaCl";
// 1024 KiB, one pass, one lane and a 32-byte tag. hashing_arguments() gives no len, so its rows
// match library_encoded() with these costs only if a missing len means 32.
constexpr Costs small{1024, 1, 1, 32};

// The secret is NULL because library_encoded() works without one; a keyed hash could not equal the
// expected string.
std::vector<Arg> hashing_arguments() {
  return {str(password), null_arg(), str(salt), int_arg(small.m),
          int_arg(small.t), int_arg(small.p)};
}

TEST(RowArguments, RowsComputeFromTheRecordsOwnCopies) {
  const std::string expected = library_encoded(password, salt, small);
  UdfCall hashing(hashing_arguments());
  ASSERT_EQ(hashing.password_init(), 0) << hashing.message_text();
  // The row now gets the same values at other addresses, so it can neither rely on init's pointers
  // nor take a new address for a changed value.
  hashing.move_arguments_to_new_buffers();
  EXPECT_EQ(hashing.password_row(), expected);

  for (const std::string &candidate : {password, std::string("s3cret pasS")}) {
    SCOPED_TRACE(candidate);
    // The key is part of what Argon2 hashes, so even the right password must answer 0 against a
    // hash made without one. The call without a key below then tells the two candidates apart.
    UdfCall verifying({str(candidate), str("key"), str(expected)});
    ASSERT_EQ(verifying.pverify_init(), 0) << verifying.message_text();
    verifying.move_arguments_to_new_buffers();
    EXPECT_EQ(verifying.pverify_row(), 0) << "the hash has no key";

    UdfCall plain({str(candidate), str(expected)});
    ASSERT_EQ(plain.pverify_init(), 0) << plain.message_text();
    plain.move_arguments_to_new_buffers();
    EXPECT_EQ(plain.pverify_row(), candidate == password ? 1 : 0);
  }
}

struct RowCase {
  const char *name;
  // Counted from 0 in the call's argument list: for hashing 0 is the password, 1 the secret, 2 the
  // salt, 3 to 5 m, t and p, and 6 len; for verifying 2 is the hash.
  size_t position;
  // nullopt makes the argument NULL in the row. Integer arguments go through int_bytes(), not as
  // decimal text.
  std::optional<std::string> row_value;
  // The refusal the row raises: it names the argument.
  const char *message;
};

// After the row the statement has failed with the refusal that names the
// argument, and nothing was computed for it.
void expect_refused_without_computing(const char *function,
                                      const RowCase &c) {
  EXPECT_EQ(server_stand_in::computations(), 0);
  EXPECT_EQ(server_stand_in::errors_raised(), 1);
  EXPECT_EQ(server_stand_in::last_error_code(), 1123u);
  EXPECT_EQ(server_stand_in::last_error_function(), function);
  EXPECT_EQ(server_stand_in::last_error_message(), c.message);
}

// The first row has init's values and succeeds; the next has one argument
// changed and fails its statement, although an answer is already known.
TEST(RowArguments, HashingRowWithOtherArgumentsFailsTheStatement) {
  const RowCase cases[] = {
      {"secret from a column (no value at init)", 1, "pepper",
       "Error: il secret deve essere uguale in ogni riga"},
      {"salt from a column", 2, "saltsaltsalt",
       "Error: il salt deve essere uguale in ogni riga"},
      {"m from a column", 3, int_bytes(2048),
       "Error: il parametro m deve essere uguale in ogni riga"},
      {"password of another length", 0, password + "!",
       "Error: la password deve essere uguale in ogni riga"},
      {"password of the same length", 0, "s3cret pasS",
       "Error: la password deve essere uguale in ogni riga"},
      {"t changed", 4, int_bytes(2),
       "Error: il parametro t deve essere uguale in ogni riga"},
      {"p gone", 5, std::nullopt,
       "Error: il parametro p deve essere uguale in ogni riga"},
      {"len from a column", 6, int_bytes(16),
       "Error: la lunghezza dell'hash deve essere uguale in ogni riga"},
  };
  // Salt, m and len have no value at init while t and p are 1. The cases thus cover a value that
  // appears (m from NULL to 2048), one that changes (t from 1 to 2) and one that disappears (p).
  std::vector<Arg> arguments = hashing_arguments();
  arguments[2] = null_arg();
  arguments[3] = null_arg();
  arguments.push_back(null_arg());
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new call for each case, since the changed value and the record's kept answer would
    // otherwise carry over into the next one.
    UdfCall call(arguments);
    ASSERT_EQ(call.password_init(), 0) << call.message_text();
    // Only the presence of a hash is checked: with no salt given there is no expected string to
    // compare with. This row leaves the answer that the next one must not hand out.
    ASSERT_TRUE(call.password_row().has_value());
    call.set_row_value(c.position, c.row_value);
    server_stand_in::reset();
    EXPECT_EQ(call.password_row(), std::nullopt);
    EXPECT_EQ(call.is_null, 1);
    EXPECT_EQ(call.error, 1);
    expect_refused_without_computing("argon2_password", c);
  }
}

// Never 1, and never NULL: the answer is 0 behind the error.
TEST(RowArguments, VerifyingRowWithOtherArgumentsFailsTheStatementAnswering0) {
  // Made without a secret, which fits the NULL secret at position 1 and lets the first row answer
  // 1.
  const std::string hash = library_encoded(password, salt, small);
  const RowCase cases[] = {
      {"secret from a column (no value at init)", 1, "pepper",
       "Error: il secret deve essere uguale in ogni riga"},
      {"password of the same length", 0, "s3cret pasS",
       "Error: la password deve essere uguale in ogni riga"},
      {"another hash", 2, library_encoded("other", salt, small),
       "Error: l'hash deve essere uguale in ogni riga"},
      {"hash gone", 2, std::nullopt,
       "Error: l'hash deve essere uguale in ogni riga"},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call({str(password), null_arg(), str(hash)});
    ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
    // The kept answer is now 1, so a row that returned it without comparing its arguments would
    // accept another password or hash.
    ASSERT_EQ(call.pverify_row(), 1);
    call.set_row_value(c.position, c.row_value);
    server_stand_in::reset();
    EXPECT_EQ(call.pverify_row(), 0);
    // Unlike the hashing row, which sets both flags, this one leaves them clear; the failure shows
    // only in the error raised through my_error().
    EXPECT_EQ(call.error, 0);
    EXPECT_EQ(call.is_null, 0);
    expect_refused_without_computing("argon2_pverify", c);
  }
}

TEST(RowArguments, CostsGivenAsTextMatchTheServersIntegers) {
  // Init sees '1024' as text; after the type change the rows get 1024.
  UdfCall call({str(password), null_arg(), str(salt), str("1024"),
                decimal_arg("0.5"), real_arg(1.0)});
  // Init has to turn all three forms into integers by the server's rounding: the decimal 0.5 for t
  // must become 1, not 0, or the row's integer 1 would be refused as a different value.
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  call.set_row_value(3, int_bytes(1024));
  call.set_row_value(4, int_bytes(1));
  call.set_row_value(5, int_bytes(1));
  EXPECT_EQ(call.password_row(), library_encoded(password, salt, small));
}

TEST(RowArguments, EachCallSiteComputesOnce) {
  const std::string hash = library_encoded(password, salt, small);
  UdfCall hashing(hashing_arguments());
  UdfCall verifying({str(password), str(hash)});
  ASSERT_EQ(hashing.password_init(), 0) << hashing.message_text();
  ASSERT_EQ(verifying.pverify_init(), 0) << verifying.message_text();
  // Placed after both inits, because each of them asks for the connection and would be counted as
  // a computation.
  server_stand_in::reset();
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(hashing.password_row(), hash);
    EXPECT_EQ(verifying.pverify_row(), 1);
  }
  // Ten rows, but one computation for each of the two calls. The calls alternate, so each must
  // keep its answer in its own record.
  EXPECT_EQ(server_stand_in::computations(), 2);
}

TEST(RowArguments, AFailedComputationIsTriedAgainOnTheNextRow) {
  // m is 4294967295 KiB, just under 4 TiB. Init accepts the string, so the failure comes only when
  // a row tries to compute.
  const std::string hash =
      "$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHQ$"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  UdfCall call({str(password), str(hash)});
  ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
  server_stand_in::reset();
  EXPECT_EQ(call.pverify_row(), 0);
  EXPECT_EQ(call.pverify_row(), 0);
  // A kept 0 would leave the count at 1. The second request shows that a failure is not stored as
  // the answer.
  EXPECT_EQ(server_stand_in::computations(), 2);
}

}  // namespace
