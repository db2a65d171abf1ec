// SPDX-License-Identifier: BSD-3-Clause
// What the server hears from a computation: its progress, begun and ended
// once per computation, rising to the whole work and ended before the
// computation's slots go back (the process list shows a statement with a
// report as computing), unless the statement
// reports its own; the kill level, which stops the row (NULL with the error
// flag for a hash, 0 for a check) and fails the statement with the kill's
// error; memory that cannot be had, which fails it with the server's
// out-of-memory error; and a wait for its turn, shown in the process list
// and told to the thread pool.
#include <gtest/gtest.h>
#include <mysql.h>
#include <mysql/plugin.h>

#include <string>

#include "functions/reference.h"
#include "functions/server_watcher.h"
#include "functions/server_stand_in.h"
#include "functions/udf_call.h"

namespace {

constexpr Costs several_checks{8192, 2, 1, 32};
const std::string salt = "saltsalt";

// A hash and a check of it, each initialised, with the stand-ins fresh.
class ServerWatcher : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hashing.password_init(), 0) << hashing.message_text();
    ASSERT_EQ(verifying.pverify_init(), 0) << verifying.message_text();
    server_stand_in::reset();
  }
  void TearDown() override { server_stand_in::reset(); }

  const std::string hash = library_encoded("pw", salt, several_checks);
  UdfCall hashing{{str("pw"), null_arg(), str(salt), int_arg(several_checks.m),
                   int_arg(several_checks.t), int_arg(several_checks.p)}};
  UdfCall verifying{{str("pw"), str(hash)}};
};

TEST_F(ServerWatcher, TheServerHearsTheProgressOfEachComputation) {
  EXPECT_EQ(hashing.password_row(), hash);
  EXPECT_EQ(verifying.pverify_row(), 1);
  EXPECT_EQ(server_stand_in::computations(), 2);
  EXPECT_EQ(server_stand_in::progress_inits(), 2);
  EXPECT_EQ(server_stand_in::progress_ends(), 2);
  EXPECT_EQ(server_stand_in::progress_ends_holding_slots(), 2);
  EXPECT_GT(server_stand_in::progress_reports(), 4);
  EXPECT_GT(server_stand_in::kill_level_calls(), 2);
  EXPECT_GT(server_stand_in::last_progress_total(), 0u);
  EXPECT_EQ(server_stand_in::last_progress(), server_stand_in::last_progress_total());
}

// The server's own code for each kind of kill (KILL QUERY, a statement
// timeout, KILL CONNECTION, shutdown), raised with no flags, as the server
// raises it; a stop the server names no error for (a LIMIT ROWS EXAMINED
// abort) is still an interruption, never a quiet NULL or 0.
TEST_F(ServerWatcher, AKilledStatementStopsTheRowAndFailsWithTheKillsError) {
  struct Case {
    int killed_errno;
    unsigned raised;
  };
  const Case cases[] = {{1317, 1317}, {1969, 1969}, {1927, 1927}, {1053, 1053}, {0, 1317}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "killed_errno " << c.killed_errno);
    server_stand_in::reset();
    server_stand_in::kill_statement(c.killed_errno);
    EXPECT_EQ(hashing.password_row(), std::nullopt);
    EXPECT_EQ(hashing.error, 1);
    EXPECT_EQ(server_stand_in::errors_raised(), 1);
    EXPECT_EQ(server_stand_in::last_error_code(), c.raised);
    EXPECT_EQ(server_stand_in::last_error_flags(), 0u);
    EXPECT_EQ(verifying.pverify_row(), 0);
    EXPECT_EQ(verifying.error, 0) << "a failed check is a plain 0";
    EXPECT_EQ(server_stand_in::errors_raised(), 2);
    EXPECT_EQ(server_stand_in::last_error_code(), c.raised);
    EXPECT_EQ(server_stand_in::kill_level_calls(), 2);
    EXPECT_EQ(server_stand_in::progress_ends(), server_stand_in::progress_inits());
    EXPECT_EQ(server_stand_in::progress_ends_holding_slots(), server_stand_in::progress_ends());
  }
  // Once the kill is over, the same call sites compute and raise nothing.
  server_stand_in::reset();
  EXPECT_EQ(hashing.password_row(), hash);
  EXPECT_EQ(verifying.pverify_row(), 1);
  EXPECT_EQ(server_stand_in::errors_raised(), 0);
}

// A string whose memory (4 TiB, past what the server's text takes as an
// int) cannot be mapped: 0, and the out-of-memory error with the bytes.
TEST_F(ServerWatcher, MemoryThatCannotBeHadFailsTheStatement) {
  UdfCall huge{{str("pw"), str("$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHQ$"
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}};
  ASSERT_EQ(huge.pverify_init(), 0) << huge.message_text();
  EXPECT_EQ(huge.pverify_row(), 0);
  EXPECT_EQ(server_stand_in::errors_raised(), 1);
  EXPECT_EQ(server_stand_in::last_error_code(), 1037u);
  EXPECT_EQ(server_stand_in::last_error_flags(), 0u);
  // m rounded down to whole segments: 4294967292 blocks of 1 KiB.
  EXPECT_EQ(server_stand_in::last_error_argument(), 4294967292ull * 1024);
}

// What the server saw while a watcher of the calling connection was told
// of a wait, and after it was told the wait was over.
struct SeenOfAWait {
  std::string state_while_waiting;
  int waits_begun;
  int wait_type;
  int waits_ended_while_waiting;
  const char *state_after;
  int waits_ended_after;
};

// ServerWatcher is built without RTTI, as the whole module is, so UBSan's
// check of its dynamic type would find no type information here.
__attribute__((no_sanitize("vptr"))) SeenOfAWait wait_once() {
  ::ServerWatcher watcher;
  watcher.waiting(true);
  const char *state = server_stand_in::current_state();
  SeenOfAWait seen{state != nullptr ? state : "(none)",
                   server_stand_in::waits_begun_count(),
                   server_stand_in::last_wait_type(),
                   server_stand_in::waits_ended_count(), nullptr, 0};
  watcher.waiting(false);
  seen.state_after = server_stand_in::current_state();
  seen.waits_ended_after = server_stand_in::waits_ended_count();
  return seen;
}

// While a computation waits for its turn the process list says why and
// the thread pool hears of a user-lock wait, so that it may run another
// connection's work; afterwards the State is the statement's own again.
TEST_F(ServerWatcher, AWaitShowsInTheStateAndTellsThePool) {
  const char *statement_state = "Sending data";
  server_stand_in::set_state(statement_state);
  SeenOfAWait seen = wait_once();
  EXPECT_EQ(seen.state_while_waiting, "Waiting for a free CPU to compute Argon2id");
  EXPECT_EQ(seen.waits_begun, 1);
  EXPECT_EQ(seen.wait_type, THD_WAIT_USER_LOCK);
  EXPECT_EQ(seen.waits_ended_while_waiting, 0);
  EXPECT_EQ(seen.state_after, statement_state);
  EXPECT_EQ(seen.waits_ended_after, 1);
}

// LOAD DATA and ALTER TABLE (whose rows can call the function, in a SET
// clause or a DEFAULT expression) report their own progress; the server
// keeps one report per statement, so the computation leaves it alone there.
TEST_F(ServerWatcher, AStatementThatReportsItselfKeepsItsReport) {
  struct Case {
    int sql_command;
    bool reported;
  };
  const Case cases[] = {{0, true}, {5, true}, {3, false}, {30, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "sql command " << c.sql_command);
    server_stand_in::reset();
    server_stand_in::set_sql_command(c.sql_command);
    UdfCall again{{str("pw"), str(hash)}};
    ASSERT_EQ(again.pverify_init(), 0) << again.message_text();
    EXPECT_EQ(again.pverify_row(), 1);
    EXPECT_EQ(server_stand_in::progress_inits(), c.reported ? 1 : 0);
    EXPECT_EQ(server_stand_in::progress_reports() > 0, c.reported);
    EXPECT_EQ(server_stand_in::progress_ends(), c.reported ? 1 : 0);
  }
}

}  // namespace
