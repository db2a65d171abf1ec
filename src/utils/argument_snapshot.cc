// SPDX-License-Identifier: BSD-3-Clause
// Init-time argument values and the per-row check against them.
#include "utils/argument_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "utils/constant_time.h"
#include "utils/context_buffers.h"
#include "utils/int_argument.h"

namespace {

bool is_present(const UDF_ARGS *args, unsigned position) noexcept {
  return args->args[position] != nullptr;
}

// The context's copy of a string argument, when the rule says where the
// builder keeps one and it holds exactly these bytes' length; null when
// the snapshot must keep its own.
uint8_t *const *held_copy(const ArgumentRule *rule,
                          const Argon2_Context *context,
                          unsigned long length) noexcept {
  if (rule == nullptr || rule->held_in == nullptr) return nullptr;
  uint8_t *const *held = &(context->*rule->held_in);
  if (*held == nullptr || context->*rule->held_length != length) return nullptr;
  return held;
}

const uint8_t *entry_bytes(const ArgumentSnapshot &snapshot,
                           const ArgumentSnapshot::Entry &entry) noexcept {
  return entry.held != nullptr ? *entry.held : snapshot.bytes + entry.offset;
}

bool matches(const ArgumentSnapshot &snapshot,
             const ArgumentSnapshot::Entry &entry, const UDF_ARGS *args,
             unsigned position) noexcept {
  if (is_present(args, position) != entry.present) return false;
  if (!entry.present) return true;
  if (entry.integer) {
    int64_t value;
    std::memcpy(&value, args->args[position], sizeof value);
    return value == entry.integer_value;
  }
  // Lengths first: most differences show there, at no cost.
  if (args->lengths[position] != entry.length) return false;
  const uint8_t *bytes = entry_bytes(snapshot, entry);
  // A context already released holds nothing a row could match.
  if (bytes == nullptr) return false;
  return equal_in_constant_time(
      bytes, reinterpret_cast<const uint8_t *>(args->args[position]),
      entry.length);
}

}  // namespace

bool take_argument_snapshot(ArgumentSnapshot *snapshot, const UDF_ARGS *args,
                            const ArgumentTable &table,
                            const Argon2_Context *context) noexcept {
  *snapshot = ArgumentSnapshot{};
  if (args->arg_count > ArgumentSnapshot::capacity) return false;
  snapshot->count = args->arg_count;

  size_t size = 0;
  for (unsigned i = 0; i < args->arg_count; ++i) {
    ArgumentSnapshot::Entry &entry = snapshot->entries[i];
    entry.present = is_present(args, i);
    const ArgumentRule *rule = rule_at(table, args->arg_count, i);
    entry.integer = rule != nullptr && rule->kind == ArgumentKind::integer;
    if (!entry.present) continue;
    if (entry.integer) {
      entry.integer_value = read_integer_argument(
          args->arg_type[i], args->args[i], args->lengths[i]);
      continue;
    }
    entry.length = args->lengths[i];
    entry.held = held_copy(rule, context, entry.length);
    if (entry.held != nullptr) continue;
    entry.offset = size;
    if (entry.length > SIZE_MAX - size) return false;
    size += entry.length;
  }

  // Allocated even when every string is the context's: the init entries'
  // allocations, and so what each failing one reports, stay the same.
  snapshot->bytes = static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size));
  if (snapshot->bytes == nullptr) return false;
  snapshot->size = size;
  for (unsigned i = 0; i < snapshot->count; ++i) {
    const ArgumentSnapshot::Entry &entry = snapshot->entries[i];
    if (entry.present && !entry.integer && entry.held == nullptr &&
        entry.length != 0)
      std::memcpy(snapshot->bytes + entry.offset, args->args[i], entry.length);
  }
  return true;
}

void take_snapshot_awaiting_values(ArgumentSnapshot *snapshot) noexcept {
  *snapshot = ArgumentSnapshot{};
  snapshot->awaiting_values = true;
}

unsigned first_changed_argument(const ArgumentSnapshot *snapshot,
                                const UDF_ARGS *args) noexcept {
  if (snapshot->awaiting_values || args->arg_count != snapshot->count) return 0;
  for (unsigned i = 0; i < snapshot->count; ++i) {
    if (!matches(*snapshot, snapshot->entries[i], args, i)) return i;
  }
  return no_changed_argument;
}

void release_argument_snapshot(ArgumentSnapshot *snapshot) noexcept {
  if (snapshot->bytes == nullptr) return;
  clear_internal_memory(snapshot->bytes, snapshot->size);
  std::free(snapshot->bytes);
  snapshot->bytes = nullptr;
}
