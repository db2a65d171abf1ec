// SPDX-License-Identifier: BSD-3-Clause
// argon2_password(): the hashing function's three entries.
#include <cstring>

#include "encoding/encoding.h"
#include "engine/engine.h"
#include "functions/argument_checks.h"
#include "functions/init_deferral.h"
#include "functions/entry_points.h"
#include "functions/server_watcher.h"
#include "functions/statement_failure.h"
#include "functions/statement_phase.h"
#include "utils/password_arguments.h"
#include "utils/password_context.h"

namespace {

// The string of the call's record into the kept result; false when the
// computation or the writer fails. A computation that stopped, or found no
// memory, fails the statement too.
bool compute_result(CallRecord *record) noexcept {
  RowResult &result = record->result;
  ServerWatcher watcher;
  int status = engine_compute_tag(&record->context, &watcher, FormOfG::fastest);
  if (status != ARGON2_OK) {
    fail_statement(status, &record->context);
    return false;
  }
  if (encode_string(result.text, result_limit, &record->context, Argon2_id) !=
      ARGON2_OK) {
    return false;
  }
  result.length = std::strlen(result.text);
  result.ready = true;
  return true;
}

}  // namespace

my_bool argon2_password_init(UDF_INIT *initid, UDF_ARGS *args,
                             char *message) noexcept {
  if (!argument_count_accepted(password_arguments, args, message)) return 1;
  // While the statement is being prepared only the number of arguments is
  // final; the types and values are checked at each execution's init.
  bool preparing = server_is_preparing();
  if (!preparing && !argument_kinds_accepted(password_arguments, args, message))
    return 1;
  if (!argument_group_accepted(password_arguments, args, message)) {
    mark_integer_arguments(password_arguments, args);
    return 1;
  }
  // The builder reads the integer arguments in the types they arrived in
  // (the values init sees were made before it could change the types), so
  // the types are rewritten only after it has run.
  CallRecord *record =
      preparing ? build_record_awaiting_values(message)
                : build_record_at_execution(args, message,
                                            init_argon2_context_for_password,
                                            password_arguments);
  mark_integer_arguments(password_arguments, args);
  if (record == nullptr) return 1;
  // Set while preparing as well: the client gets the column's description
  // from the prepared statement.
  initid->maybe_null = 1;
  initid->max_length = result_limit;
  initid->ptr = reinterpret_cast<char *>(record);
  return 0;
}

// A row whose arguments are not what init saw, or whose string cannot be
// computed, is NULL with the error flag; the first, a stop and a lack of
// memory also fail the statement.
char *argon2_password(UDF_INIT *initid, UDF_ARGS *args, char *result,
                      unsigned long *length, char *is_null,
                      char *error) noexcept {
  CallRecord *record = call_record(initid);
  if (!row_arguments_accepted(record, args, "argon2_password",
                              init_argon2_context_for_password,
                              password_arguments) ||
      (!record->result.ready && !compute_result(record))) {
    *is_null = 1;
    *error = 1;
    return nullptr;
  }
  std::memcpy(result, record->result.text, record->result.length + 1);
  *length = record->result.length;
  return result;
}

void argon2_password_deinit(UDF_INIT *initid) noexcept {
  release_call_record(initid);
}
