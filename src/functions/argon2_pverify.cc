// SPDX-License-Identifier: BSD-3-Clause
// argon2_pverify(): the verification function's three entries.
#include <cstdint>

#include "engine/engine.h"
#include "functions/argument_checks.h"
#include "functions/init_deferral.h"
#include "functions/entry_points.h"
#include "functions/server_watcher.h"
#include "functions/statement_failure.h"
#include "functions/statement_phase.h"
#include "utils/constant_time.h"
#include "utils/verify_arguments.h"
#include "utils/verify_context.h"

namespace {

// The answer is one digit, 0 or 1. Set here rather than left to the server,
// whose default width differs between its releases.
constexpr unsigned long answer_width = 1;

// 1 when a fresh tag from the record's inputs matches the decoded tag, 0
// when it does not; -1 when the tag cannot be computed (a stop or a lack of
// memory then fails the statement).
int compare_fresh_tag(const Argon2_Context *context) noexcept {
  // The fresh tag goes into a buffer of its own, so the decoded tag in the
  // record stays as it was for every row.
  uint8_t fresh[hash_field_capacity];
  Argon2_Context computation = *context;
  computation.out = fresh;
  ServerWatcher watcher;
  int status = engine_compute_tag(&computation, &watcher, FormOfG::fastest);
  if (status != ARGON2_OK) {
    clear_internal_memory(fresh, sizeof fresh);
    fail_statement(status, context);
    return -1;
  }
  uint32_t compared =
      context->outlen < compared_tag_bytes ? context->outlen : compared_tag_bytes;
  bool match = equal_in_constant_time(fresh, context->out, compared);
  clear_internal_memory(fresh, context->outlen);
  return match ? 1 : 0;
}

}  // namespace

my_bool argon2_pverify_init(UDF_INIT *initid, UDF_ARGS *args,
                            char *message) noexcept {
  if (!argument_count_accepted(verify_arguments, args, message)) return 1;
  // While the statement is being prepared only the number of arguments is
  // final; the types and values are checked at each execution's init.
  bool preparing = server_is_preparing();
  if (!preparing && !argument_kinds_accepted(verify_arguments, args, message))
    return 1;
  CallRecord *record =
      preparing ? build_record_awaiting_values(message)
                : build_record_at_execution(args, message,
                                            init_argon2_context_for_verify,
                                            verify_arguments);
  if (record == nullptr) return 1;
  initid->maybe_null = 0;
  initid->max_length = answer_width;
  initid->ptr = reinterpret_cast<char *>(record);
  return 0;
}

// Fails closed: a row whose arguments are not what init saw, or whose tag
// cannot be computed, answers 0. The error flag stays clear, because the
// server would turn it into NULL, which `IF NOT ...` lets through; the
// first, a stop and a lack of memory fail the statement besides.
long long argon2_pverify(UDF_INIT *initid, UDF_ARGS *args, char *,
                         char *) noexcept {
  CallRecord *record = call_record(initid);
  if (!row_arguments_accepted(record, args, "argon2_pverify",
                              init_argon2_context_for_verify,
                              verify_arguments)) return 0;
  if (!record->result.ready) {
    int answer = compare_fresh_tag(&record->context);
    if (answer < 0) return 0;
    record->result.answer = answer;
    record->result.ready = true;
  }
  return record->result.answer;
}

void argon2_pverify_deinit(UDF_INIT *initid) noexcept {
  release_call_record(initid);
}
