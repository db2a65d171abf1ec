// SPDX-License-Identifier: BSD-3-Clause
// Heap behaviour of the entries: every allocation failure gives its message
// and leaves nothing allocated, the random source's failures and partial
// reads, and the wipe of every block the release entries free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "functions/call_record.h"
#include "functions/entry_points.h"
#include "functions/fault_injection.h"
#include "functions/reference.h"
#include "functions/udf_call.h"
#include "utils/argument_snapshot.h"
#include "utils/context_buffers.h"

namespace {

const std::string context_alloc =
    "Error: impossibile allocare memoria per il contesto";
const std::string salt_alloc = "Error: impossibile allocare memoria per il salt";
const std::string secret_alloc =
    "Error: impossibile allocare memoria per la secret key";
const std::string password_alloc =
    "Error: impossibile allocare memoria per la password";
// 20 bytes: no other block of these calls has that size.
const std::string secret = "pepper-pepper-pepper";

struct AllocationCase {
  const char *name;
  std::vector<Arg> arguments;
  // The message when the n-th allocation fails, in allocation order.
  std::vector<std::string> messages;
};

// Fails each allocation of init in turn; the one after the last must
// succeed. `check_freed` looks at each block freed by a failed init.
template <typename Init, typename CheckFreed>
void fail_each_allocation(const AllocationCase &c, Init init,
                          CheckFreed check_freed) {
  for (size_t n = 1; n <= c.messages.size() + 1; ++n) {
    SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) +
                 " fails");
    UdfCall call(c.arguments);
    my_bool result;
    {
      fault::Tracking tracking(static_cast<int>(n));
      result = init(call);
    }
    if (n > c.messages.size()) {
      EXPECT_EQ(result, 0) << call.message_text();
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(call.message_text(), c.messages[n - 1]);
    EXPECT_EQ(call.initid.ptr, UdfCall::host_ptr);
    EXPECT_EQ(fault::live_block_count(), 0u);
    for (const fault::FreedBlock &block : fault::freed_blocks())
      check_freed(block);
  }
}

TEST(AllocationFailure, PasswordInitReleasesEverythingAndSaysWhy) {
  const AllocationCase cases[] = {
      {"given salt",
       {str("pw"), str(secret), str("saltsaltsalt"), int_arg(1024), int_arg(1),
        int_arg(1)},
       {context_alloc, "Error: impossibile allocare memoria per l'hash di output",
        password_alloc, secret_alloc, salt_alloc, context_alloc}},
      {"drawn salt", {str("pw"), str(secret)},
       {context_alloc, "Error: impossibile allocare memoria per l'hash di output",
        password_alloc, secret_alloc, salt_alloc, context_alloc}},
  };
  for (const AllocationCase &c : cases) {
    fail_each_allocation(
        c, [](UdfCall &call) { return call.password_init(); },
        [](const fault::FreedBlock &block) {
          // The record itself holds no secret and is freed as it is.
          if (block.size == sizeof(CallRecord)) return;
          EXPECT_TRUE(block.all_zero())
              << "block of " << block.size << " bytes freed unwiped";
        });
  }
}

TEST(AllocationFailure, PverifyInitReleasesEverythingAndSaysWhy) {
  // A 32-byte salt and tag, so the decoded lengths cover 32 bytes of each
  // 256-byte buffer.
  const std::string hash =
      library_encoded("pw", std::string(32, 's'), {64, 1, 1, 32});
  const AllocationCase c{
      "three arguments",
      {str("pw"), str(secret), str(hash)},
      {context_alloc, "Error: impossibile allocare memoria per l'output",
       password_alloc, "Error: impossibile allocare memoria per l'hash",
       salt_alloc, secret_alloc, context_alloc}};
  fail_each_allocation(
      c, [](UdfCall &call) { return call.pverify_init(); },
      [&](const fault::FreedBlock &block) {
        // The record and the public hash text are freed as they are.
        if (block.size == sizeof(CallRecord) || block.size == hash.size() + 1)
          return;
        if (block.size == 256) {
          EXPECT_GE(block.leading_zeros, 32u) << "tag or salt buffer unwiped";
        } else {
          EXPECT_TRUE(block.all_zero())
              << "block of " << block.size << " bytes freed unwiped";
        }
      });
}

// An error, and a read that gives nothing (which no further call would
// change): the salt cannot be had, asked once.
TEST(RandomSource, FailureIsReportedAndLeavesNothing) {
  for (fault::Random random : {fault::Random::fail, fault::Random::empty_reads}) {
    SCOPED_TRACE(random == fault::Random::fail ? "an error" : "a read of nothing");
    fault::RandomMode mode(random);
    UdfCall call({str("pw")});
    my_bool result;
    {
      fault::Tracking tracking;
      result = call.password_init();
    }
    EXPECT_EQ(fault::random_call_count(), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(call.message_text(), "Error: impossibile generare il salt casuale");
    EXPECT_EQ(call.initid.ptr, UdfCall::host_ptr);
    EXPECT_EQ(fault::live_block_count(), 0u);
    for (const fault::FreedBlock &block : fault::freed_blocks()) {
      if (block.size == sizeof(CallRecord)) continue;
      EXPECT_TRUE(block.all_zero()) << block.size << "-byte block unwiped";
    }
  }
}

TEST(RandomSource, ShortAndInterruptedReadsStillFillTheSalt) {
  std::vector<uint8_t> in_order(16);
  for (size_t i = 0; i < in_order.size(); ++i) in_order[i] = uint8_t(i + 1);
  for (fault::Random random :
       {fault::Random::short_reads, fault::Random::interrupted_once}) {
    SCOPED_TRACE(random == fault::Random::short_reads ? "short reads"
                                                      : "EINTR once");
    fault::RandomMode mode(random);
    UdfCall call({str("pw")});
    ASSERT_EQ(call.password_init(), 0) << call.message_text();
    ASSERT_EQ(call.context()->saltlen, 16u);
    // Each byte written once, in order: nothing skipped or overwritten.
    EXPECT_EQ(bytes_of(call.context()->salt, 16), in_order);
    EXPECT_EQ(fault::random_call_count(),
              random == fault::Random::short_reads ? 4 : 2);
  }
}

struct Owned {
  const void *address;
  uint32_t length;
  const char *name;
};

std::vector<Owned> owned_buffers(const Argon2_Context *context) {
  return {{context->out, context->outlen, "out"},
          {context->salt, context->saltlen, "salt"},
          {context->secret, context->secretlen, "secret"},
          {context->pwd, context->pwdlen, "password copy"}};
}

// The kept first row's result is the record's last member, so a wiped
// result shows as that many zero bytes at the end of the freed record.
static_assert(offsetof(CallRecord, result) + sizeof(RowResult) ==
              sizeof(CallRecord));

// Runs a row, then deinit, and checks every block deinit freed: each owned
// buffer (the argument snapshot's included) zero over its length, the
// record's kept result zero, any other block zero throughout, and nothing
// left allocated.
template <typename Row>
void expect_wiped_on_deinit(UdfCall &call, Row row) {
  row(call);
  const CallRecord *record = call_record(&call.initid);
  ASSERT_TRUE(record->result.ready);
  std::vector<Owned> owned = owned_buffers(&record->context);
  owned.push_back(
      {record->arguments.bytes, static_cast<uint32_t>(record->arguments.size),
       "argument snapshot"});
  for (const Owned &buffer : owned) ASSERT_NE(buffer.address, nullptr) << buffer.name;
  const size_t freed_before = fault::freed_blocks().size();
  call.deinit();
  EXPECT_EQ(call.initid.ptr, nullptr);
  for (const Owned &buffer : owned) {
    const fault::FreedBlock *block = fault::freed_block(buffer.address);
    ASSERT_NE(block, nullptr) << buffer.name << " not freed";
    EXPECT_GE(block->leading_zeros, buffer.length) << buffer.name << " unwiped";
  }
  const std::vector<fault::FreedBlock> freed = fault::freed_blocks();
  bool record_freed = false;
  for (size_t i = freed_before; i < freed.size(); ++i) {
    const fault::FreedBlock &block = freed[i];
    if (block.address == record) {
      record_freed = true;
      EXPECT_GE(block.trailing_zeros, sizeof(RowResult)) << "kept result unwiped";
      continue;
    }
    const bool is_owned =
        std::any_of(owned.begin(), owned.end(),
                    [&](const Owned &buffer) { return buffer.address == block.address; });
    if (!is_owned) {
      EXPECT_TRUE(block.all_zero()) << "block of " << block.size << " bytes freed unwiped";
    }
  }
  EXPECT_TRUE(record_freed) << "call record not freed";
  EXPECT_EQ(fault::live_block_count(), 0u);
}

TEST(Wipe, PasswordDeinitWipesEveryBlockItFrees) {
  UdfCall call({str("pw"), str(secret), str("saltsaltsalt"), int_arg(1024),
                int_arg(1), int_arg(1), int_arg(64)});
  fault::Tracking tracking;
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  expect_wiped_on_deinit(call, [](UdfCall &c) { ASSERT_TRUE(c.password_row()); });
}

TEST(Wipe, PverifyDeinitWipesEveryBlockItFrees) {
  const std::string hash = library_encoded("pw", "saltsaltsalt", {64, 1, 1, 32});
  UdfCall call({str("pw"), str(secret), str(hash)});
  fault::Tracking tracking;
  ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
  expect_wiped_on_deinit(call, [](UdfCall &c) { c.pverify_row(); });
}

// The password, the secret key and a given salt have one owner, the
// context, which wipes them; the argument snapshot keeps a copy only of
// what the context has none of (argon2_pverify's hash string).
TEST(Ownership, TheSnapshotCopiesNoArgumentTheContextHolds) {
  const std::string hash = library_encoded("pw", "saltsaltsalt", {64, 1, 1, 32});
  struct OwnershipCase {
    const char *name;
    bool hashing;
    std::vector<Arg> arguments;
    size_t snapshot_bytes;
  };
  const OwnershipCase cases[] = {
      {"hashing with key and salt", true,
       {str("pw"), str(secret), str("saltsaltsalt"), int_arg(1024), int_arg(1),
        int_arg(1)}, 0},
      {"hashing with an empty key and a drawn salt", true,
       {str("pw"), str(""), null_arg()}, 0},
      {"verifying with a key", false, {str("pw"), str(secret), str(hash)},
       hash.size()},
      {"verifying without a key", false, {str("pw"), str(hash)}, hash.size()},
  };
  for (const OwnershipCase &c : cases) {
    SCOPED_TRACE(c.name);
    UdfCall call(c.arguments);
    ASSERT_EQ(c.hashing ? call.password_init() : call.pverify_init(), 0)
        << call.message_text();
    EXPECT_EQ(call_record(&call.initid)->arguments.size, c.snapshot_bytes);
  }
}

// Releasing a snapshot again (the record's release may follow an earlier
// one) frees nothing more: its bytes are wiped and freed once.
TEST(Ownership, ASnapshotReleasedTwiceFreesItsBytesOnce) {
  const std::string hash = library_encoded("pw", "saltsaltsalt", {64, 1, 1, 32});
  UdfCall call({str("pw"), str(hash)});
  fault::Tracking tracking;
  ASSERT_EQ(call.pverify_init(), 0) << call.message_text();
  ArgumentSnapshot &snapshot = call_record(&call.initid)->arguments;
  const void *bytes = snapshot.bytes;
  ASSERT_NE(bytes, nullptr);
  release_argument_snapshot(&snapshot);
  release_argument_snapshot(&snapshot);
  const std::vector<fault::FreedBlock> freed = fault::freed_blocks();
  EXPECT_EQ(std::count_if(freed.begin(), freed.end(),
                          [&](const fault::FreedBlock &block) { return block.address == bytes; }),
            1);
  EXPECT_EQ(snapshot.bytes, nullptr);
}

TEST(Wipe, DeinitWithoutRecordDoesNothing) {
  for (void (*deinit)(UDF_INIT *) :
       {&argon2_password_deinit, &argon2_pverify_deinit}) {
    UDF_INIT initid{};
    initid.ptr = nullptr;
    initid.max_length = 99;
    fault::Tracking tracking;
    deinit(&initid);
    EXPECT_EQ(initid.ptr, nullptr);
    EXPECT_EQ(initid.max_length, 99u);
    EXPECT_TRUE(fault::freed_blocks().empty());
  }
}

TEST(Wipe, FreeArgon2ContextReleasesOnceAndKeepsTheRest) {
  free_argon2_context(nullptr);

  fault::Tracking tracking;
  uint8_t associated[] = {'a', 'd'};
  Argon2_Context context{};
  context.outlen = 24;
  context.saltlen = 12;
  context.secretlen = 20;
  context.pwdlen = 2;
  context.ad = associated;
  context.adlen = 2;
  // All owned pointers null: nothing is freed.
  free_argon2_context(&context);
  EXPECT_TRUE(fault::freed_blocks().empty());

  context.out = static_cast<uint8_t *>(std::malloc(24));
  context.salt = static_cast<uint8_t *>(std::malloc(12));
  context.secret = static_cast<uint8_t *>(std::malloc(20));
  context.pwd = static_cast<uint8_t *>(std::malloc(2));
  const std::vector<Owned> owned = owned_buffers(&context);
  free_argon2_context(&context);
  EXPECT_EQ(context.out, nullptr);
  EXPECT_EQ(context.salt, nullptr);
  EXPECT_EQ(context.secret, nullptr);
  EXPECT_EQ(context.pwd, nullptr);
  EXPECT_EQ(fault::live_block_count(), 0u);
  for (const Owned &buffer : owned) {
    const fault::FreedBlock *block = fault::freed_block(buffer.address);
    ASSERT_NE(block, nullptr) << buffer.name;
    EXPECT_TRUE(block->all_zero()) << buffer.name;
  }
  // Lengths and associated data are left alone.
  EXPECT_EQ(context.outlen, 24u);
  EXPECT_EQ(context.saltlen, 12u);
  EXPECT_EQ(context.secretlen, 20u);
  EXPECT_EQ(context.pwdlen, 2u);
  EXPECT_EQ(context.ad, associated);

  // A second run finds nothing left to free.
  free_argon2_context(&context);
  EXPECT_EQ(fault::freed_blocks().size(), 4u);
}

}  // namespace
