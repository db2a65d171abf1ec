// SPDX-License-Identifier: BSD-3-Clause
// Both init entries while the server prepares a statement of the binary
// protocol (COM_STMT_PREPARE): only the number of arguments is checked, the
// record left holds nothing a row can use and is freed by the release
// entry. At the execution's init every check runs as for a text statement;
// a refusal while a value is missing is raised by the first row instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/fault_injection.h"
#include "functions/reference.h"
#include "functions/server_stand_in.h"
#include "functions/udf_call.h"

namespace {

constexpr int stmt_prepare = 22;
constexpr int stmt_execute = 23;

enum class Function { password, pverify };

struct Case {
  const char *name;
  Function function;
  std::vector<Arg> arguments;
};

my_bool init(UdfCall &call, Function function) {
  return function == Function::password ? call.password_init()
                                        : call.pverify_init();
}

// A row run as the server executes the statement: it must fail closed
// (NULL with the error flag, or 0) and compute nothing.
void expect_row_fails_without_computing(UdfCall &call, Function function) {
  server_stand_in::reset();
  server_stand_in::set_current_command(stmt_execute);
  if (function == Function::password) {
    EXPECT_EQ(call.password_row(), std::nullopt);
    EXPECT_EQ(call.error, 1);
  } else {
    EXPECT_EQ(call.pverify_row(), 0);
  }
  EXPECT_EQ(server_stand_in::computations(), 0);
}

class PreparedInit : public testing::Test {
 protected:
  void SetUp() override {
    server_stand_in::reset();
    server_stand_in::set_current_command(stmt_prepare);
  }
  void TearDown() override { server_stand_in::reset(); }
};

// What a `?` is at prepare time (a string without a value), and what the
// other arguments of a prepared statement may be then: a user variable
// holding a number, which the execution may find holding a string.
TEST_F(PreparedInit, AcceptsArgumentsWithoutValuesOrOfAnyType) {
  const Case cases[] = {
      {"password ?", Function::password, {null_arg()}},
      {"every argument of the hash ?", Function::password,
       std::vector<Arg>(7, null_arg())},
      {"hash: the values the execution would refuse", Function::password,
       {str(""), int_arg(1), str("short"), int_arg(0), int_arg(0), int_arg(0),
        int_arg(48)}},
      {"check ?, ?", Function::pverify, {null_arg(), null_arg()}},
      {"check ?, ?, ?", Function::pverify, {null_arg(), null_arg(), null_arg()}},
      {"check: a number where a string goes, and no hash", Function::pverify,
       {int_arg(1), real_arg(2), str("")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fault::Tracking tracking;
    {
      UdfCall call(c.arguments);
      ASSERT_EQ(init(call, c.function), 0) << call.message_text();
      EXPECT_TRUE(call.message_untouched());
      // The prepared statement's column description comes from these.
      if (c.function == Function::password) {
        EXPECT_EQ(call.initid.maybe_null, 1);
        EXPECT_EQ(call.initid.max_length, 256u);
        for (unsigned i = 3; i < call.args.arg_count; ++i)
          EXPECT_EQ(call.args.arg_type[i], INT_RESULT) << "argument " << i + 1;
      } else {
        EXPECT_EQ(call.initid.maybe_null, 0);
        EXPECT_EQ(call.initid.max_length, 1u);
      }
      ASSERT_NE(call.initid.ptr, UdfCall::host_ptr);
      ASSERT_NE(call.initid.ptr, nullptr);
      // A row against this record, which the server never runs, computes
      // nothing and fails closed.
      expect_row_fails_without_computing(call, c.function);
      server_stand_in::set_current_command(stmt_prepare);
      call.deinit();
      EXPECT_EQ(call.initid.ptr, nullptr);
    }
    EXPECT_EQ(fault::live_block_count(), 0u) << "the release left a block";
  }
}

struct Refusal {
  const char *name;
  Function function;
  std::vector<Arg> arguments;
  std::string message;
};

TEST_F(PreparedInit, RefusesAWrongNumberOfArguments) {
  const std::string password_usage =
      "Usage: argon2_password(password [, secret [, salt [, m, t, p [, len]]]])";
  const std::string pverify_usage =
      "Usage: argon2_pverify(password, hash) o argon2_pverify(password, "
      "secret, hash)";
  const std::string all_three =
      "Error: se si specificano i parametri di configurazione, devono essere "
      "forniti tutti e tre: m, t, p";
  const Refusal cases[] = {
      {"no arguments", Function::password, {}, password_usage},
      {"eight arguments", Function::password, std::vector<Arg>(8, null_arg()),
       password_usage},
      {"four arguments", Function::password, std::vector<Arg>(4, null_arg()),
       all_three},
      {"five arguments, the first a number", Function::password,
       {int_arg(1), null_arg(), null_arg(), null_arg(), null_arg()}, all_three},
      {"one argument", Function::pverify, {null_arg()}, pverify_usage},
      {"four arguments", Function::pverify, std::vector<Arg>(4, null_arg()),
       pverify_usage},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    my_bool result;
    {
      fault::Tracking tracking;
      result = init(call, c.function);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(call.message_text(), c.message);
    EXPECT_EQ(call.initid.ptr, UdfCall::host_ptr);
    EXPECT_EQ(fault::live_block_count(), 0u);
  }
}

// The execution's init, and a statement sent as text (SQL-level PREPARE
// and EXECUTE included), check the values with today's messages.
TEST_F(PreparedInit, EveryCheckOfAValueRunsAtTheExecutionsInit) {
  for (int command : {stmt_execute, 3}) {
    SCOPED_TRACE(command);
    server_stand_in::set_current_command(command);
    const Refusal cases[] = {
        {"hash of a number", Function::password, {int_arg(1)},
         "Error: password deve essere una stringa"},
        {"hash with a short salt", Function::password,
         {str("pw"), str(""), str("short")},
         "Error: il salt deve essere di almeno 8 byte"},
        {"check with a number", Function::pverify, {str("pw"), int_arg(1)},
         "Error: tutti i parametri devono essere stringhe"},
        {"check of an argon2i string", Function::pverify,
         {str("pw"), str("$argon2i$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$AAAA")},
         "Error: formato dell'hash non valido, deve iniziare con $argon2id$"},
    };
    for (const Refusal &c : cases) {
      SCOPED_TRACE(c.name);
      UdfCall call(c.arguments);
      EXPECT_EQ(init(call, c.function), 1);
      EXPECT_EQ(call.message_text(), c.message);
    }
  }
}

const std::string password_empty =
    "Error: la password non può essere NULL o vuota";
const std::string hash_empty = "Error: l'hash non può essere NULL o vuoto";

const Refusal value_missing[] = {
    {"hash of a NULL password", Function::password, {null_arg()},
     password_empty},
    {"hash with a bad len and no password", Function::password,
     {null_arg(), null_arg(), null_arg(), int_arg(1024), int_arg(1),
      int_arg(1), int_arg(48)},
     "Error: la lunghezza dell'hash deve essere 16, 32 o 64 byte"},
    {"check of a NULL password", Function::pverify, {null_arg(), null_arg()},
     password_empty},
    {"check without a hash", Function::pverify, {str("pw"), null_arg()},
     hash_empty},
};

// A statement sent as text has no second prepare: a value missing there
// is refused at init.
TEST_F(PreparedInit, AMissingValueIsRefusedAtInitForAStatementSentAsText) {
  server_stand_in::set_current_command(3);
  for (const Refusal &c : value_missing) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    EXPECT_EQ(init(call, c.function), 1);
    EXPECT_EQ(call.message_text(), c.message);
  }
}

// Inside an execution the server may prepare the statement again (after
// ALTER TABLE), with no values and no rows: a refusal that a value could
// change waits for the first row, which raises it with the same message
// when the row has no value either.
TEST_F(PreparedInit, AMissingValueAtAnExecutionIsRefusedByTheRow) {
  for (const Refusal &c : value_missing) {
    SCOPED_TRACE(c.name);
    fault::Tracking tracking;
    {
      server_stand_in::reset();
      server_stand_in::set_current_command(stmt_execute);
      UdfCall call(c.arguments);
      ASSERT_EQ(init(call, c.function), 0);
      EXPECT_TRUE(call.message_untouched());
      expect_row_fails_without_computing(call, c.function);
      EXPECT_EQ(server_stand_in::errors_raised(), 1);
      EXPECT_EQ(server_stand_in::last_error_code(), 1123u);
      EXPECT_EQ(server_stand_in::last_error_flags(), 0u);
      EXPECT_EQ(server_stand_in::last_error_function(),
                c.function == Function::password ? "argon2_password"
                                                 : "argon2_pverify");
      EXPECT_EQ(server_stand_in::last_error_message(), c.message);
      call.deinit();
    }
    EXPECT_EQ(fault::live_block_count(), 0u) << "the release left a block";
  }
}

// When a prepared statement runs again, the server hands a scalar
// subquery's value to the rows only: the first row then builds the call
// from its own arguments, and later rows must have the same ones.
TEST_F(PreparedInit, ValuesThatOnlyTheRowsGetAreTakenByTheFirstRow) {
  constexpr Costs small{1024, 1, 1, 32};
  const std::string salt = "saltsalt";
  const std::string hash = library_encoded("pw", salt, small);
  {
    fault::Tracking tracking;
    {
      server_stand_in::set_current_command(stmt_execute);
      UdfCall check({str("pw"), null_arg()});
      ASSERT_EQ(check.pverify_init(), 0);
      check.set_row_value(1, hash);
      server_stand_in::reset();
      EXPECT_EQ(check.pverify_row(), 1);
      EXPECT_EQ(check.pverify_row(), 1);
      EXPECT_EQ(server_stand_in::computations(), 1) << "the answer is kept";
      check.set_row_value(1, library_encoded("px", salt, small));
      EXPECT_EQ(check.pverify_row(), 0) << "another row's hash";
      EXPECT_EQ(server_stand_in::errors_raised(), 1);
      EXPECT_EQ(server_stand_in::last_error_message(),
                "Error: l'hash deve essere uguale in ogni riga");
      check.deinit();
    }
    EXPECT_EQ(fault::live_block_count(), 0u);
  }
  server_stand_in::set_current_command(stmt_execute);
  UdfCall hashing({null_arg(), null_arg(), str(salt), int_arg(small.m),
                   int_arg(small.t), int_arg(small.p)});
  ASSERT_EQ(hashing.password_init(), 0);
  hashing.set_row_value(0, std::string("pw"));
  for (unsigned i = 3; i < 6; ++i) {
    long long value = i == 3 ? small.m : i == 4 ? small.t : small.p;
    hashing.set_row_value(i, int_bytes(value));
  }
  EXPECT_EQ(hashing.password_row(), hash);
  // A value the row brings is checked as init would have checked it.
  UdfCall refused({str("pw"), null_arg()});
  ASSERT_EQ(refused.pverify_init(), 0);
  refused.set_row_value(1, std::string("$argon2i$"));
  server_stand_in::reset();
  EXPECT_EQ(refused.pverify_row(), 0);
  EXPECT_EQ(server_stand_in::last_error_code(), 1123u);
  EXPECT_EQ(server_stand_in::last_error_message(),
            "Error: formato dell'hash non valido, deve iniziare con $argon2id$");
}

}  // namespace
