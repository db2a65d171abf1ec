// SPDX-License-Identifier: BSD-3-Clause
// Builds the UDF_INIT / UDF_ARGS records the server hands the entries, from
// a list of arguments, plus the server's message and result buffers.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "functions/call_record.h"

// One argument as the server passes it to init: a type code and the value
// bytes, or no value (SQL NULL, or not constant in the statement).
struct Arg {
  Item_result type;
  std::optional<std::string> bytes;
  // The lengths entry; for strings the byte count.
  unsigned long length;
};

// A string argument; std::string carries embedded NULs.
Arg str(std::string bytes);
// No value pointer, in the given type (a NULL literal arrives as a string).
Arg null_arg(Item_result type = STRING_RESULT);
// INT_RESULT: 8 bytes of int64; the length is the digit count.
Arg int_arg(long long value);
// REAL_RESULT: 8 bytes of double.
Arg real_arg(double value);
// DECIMAL_RESULT: the decimal's text.
Arg decimal_arg(std::string text);
// The 8 bytes of an integer, as a row call gets an INT_RESULT argument.
std::string int_bytes(long long value);

// One call site: the records, the message buffer and the entries. Releases
// a successfully initialised call on destruction if the test did not.
class UdfCall {
 public:
  static constexpr size_t message_size = 512;
  static constexpr char message_marker = '\x7e';
  // What ptr holds before init, so a test can see a failed init left it.
  static char *const host_ptr;

  explicit UdfCall(std::vector<Arg> arguments);
  ~UdfCall();
  UdfCall(const UdfCall &) = delete;
  UdfCall &operator=(const UdfCall &) = delete;

  my_bool password_init();
  my_bool pverify_init();
  void deinit();

  // One argon2_password row; the string, or nullopt when the entry returned
  // null. Checks that the length matches the string and stays in 256 bytes.
  std::optional<std::string> password_row();
  // One argon2_pverify row.
  long long pverify_row();

  // What the server does between init and the rows for a trigger's NEW.col
  // and a routine's parameters and locals: the buffers init saw are freed
  // (here overwritten) and the rows get the same values in new buffers.
  void move_arguments_to_new_buffers();
  // The value the rows get at `position` from now on; nullopt for none.
  void set_row_value(size_t position, std::optional<std::string> bytes);

  // The context of the call record left in ptr; null while ptr holds
  // none (before init, or the host's value after a failed one).
  Argon2_Context *context() const {
    if (initid.ptr == nullptr || initid.ptr == host_ptr) return nullptr;
    return &call_record(const_cast<UDF_INIT *>(&initid))->context;
  }
  // The message written by a failed init. Fails the test when there is no
  // NUL within 256 bytes or anything past 256 bytes was written.
  std::string message_text() const;
  // True when no byte of the message buffer was written.
  bool message_untouched() const;

  UDF_INIT initid{};
  UDF_ARGS args{};
  std::array<char, message_size> message{};
  // Flags of the last row.
  char is_null = 0;
  char error = 0;

 private:
  enum class Family { none, password, pverify };

  std::vector<Arg> arguments_;
  std::vector<Item_result> types_;
  std::vector<char *> values_;
  std::vector<unsigned long> lengths_;
  // Row values set by the test; a deque keeps their addresses stable.
  std::deque<std::string> row_values_;
  Family initialised_ = Family::none;
};

// Copies `count` bytes at `bytes` into a vector.
std::vector<uint8_t> bytes_of(const uint8_t *bytes, size_t count);
