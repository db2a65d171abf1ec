// SPDX-License-Identifier: BSD-3-Clause
// Test helper: the encoded string of a record, failing the test when the
// writer refuses it.
#pragma once

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

#include "encoding/encoding.h"

inline std::string encode(const Argon2_Context &context) {
  char destination[512];
  int code = encode_string(destination, sizeof destination, &context,
                           Argon2_id);
  EXPECT_EQ(code, ARGON2_OK);
  return code == ARGON2_OK ? std::string(destination) : std::string();
}
