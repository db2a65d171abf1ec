// SPDX-License-Identifier: BSD-3-Clause
// The call record that both SQL functions keep in UDF_INIT's ptr from init
// to deinit: the Argon2 context, the arguments init saw, a refusal left
// for the rows and the first row's result; and its release. How it is set
// up, and when its arguments are judged, is functions/init_deferral.h's.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdlib>

#include "utils/argument_snapshot.h"
#include "utils/buffer_sizes.h"
#include "utils/context_buffers.h"

// Every row of a statement computes from the same values, so the first
// row's answer is kept and handed to the later rows.
struct RowResult {
  bool ready;
  long long answer;
  unsigned long length;
  char text[result_limit];
};

struct CallRecord {
  // Owns the copies of the password, the secret key and a given salt.
  Argon2_Context context;
  // Compares the rows' password, secret key and salt with the context's
  // copies, and holds only what the context has no copy of.
  ArgumentSnapshot arguments;
  // The message of a refusal that init left for the rows to raise; empty
  // when there is none.
  char refusal[message_limit];
  RowResult result;
};

// The record left in `ptr` by a successful init.
inline CallRecord *call_record(UDF_INIT *initid) noexcept {
  return reinterpret_cast<CallRecord *>(initid->ptr);
}

// Wipes and frees everything the record holds, then the record.
inline void free_call_record(CallRecord *record) noexcept {
  free_argon2_context(&record->context);
  release_argument_snapshot(&record->arguments);
  clear_internal_memory(&record->result, sizeof record->result);
  std::free(record);
}

// The release entry of both functions.
inline void release_call_record(UDF_INIT *initid) noexcept {
  CallRecord *record = call_record(initid);
  if (record == nullptr) return;
  free_call_record(record);
  initid->ptr = nullptr;
}
