// What the server hears from a computation: its progress, begun and ended
// once per computation and rising to the whole work, and the kill level,
// which stops the row (NULL with the error flag for a hash, 0 for a check).
#include <gtest/gtest.h>

#include <string>

#include "functions/reference.h"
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
  EXPECT_GT(server_stand_in::progress_reports(), 4);
  EXPECT_GT(server_stand_in::kill_level_calls(), 2);
  EXPECT_GT(server_stand_in::last_progress_total(), 0u);
  EXPECT_EQ(server_stand_in::last_progress(), server_stand_in::last_progress_total());
}

TEST_F(ServerWatcher, AKilledStatementStopsTheRow) {
  server_stand_in::kill_statement();
  EXPECT_EQ(hashing.password_row(), std::nullopt);
  EXPECT_EQ(hashing.error, 1);
  EXPECT_EQ(verifying.pverify_row(), 0);
  EXPECT_EQ(server_stand_in::kill_level_calls(), 2);
  EXPECT_EQ(server_stand_in::progress_ends(), server_stand_in::progress_inits());
}

}  // namespace
