// SPDX-License-Identifier: BSD-3-Clause
// Writer and reader against each other and against strings built here from
// the values: random records over the ranges the validation admits.
#include <argon2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoding/encode_text.h"
#include "encoding/encoding.h"

namespace {

struct Values {
  uint32_t version;
  uint32_t m_cost;
  uint32_t t_cost;
  uint32_t lanes;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> tag;
};

// Plain bit-by-bit base64 without padding, to build the expected text.
std::string base64(const std::vector<uint8_t> &bytes) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t bits = bytes.size() * 8;
  for (size_t at = 0; at < bits; at += 6) {
    unsigned value = 0;
    for (size_t bit = at; bit < at + 6; ++bit) {
      unsigned b = bit < bits ? (bytes[bit / 8] >> (7 - bit % 8)) & 1 : 0;
      value = value << 1 | b;
    }
    text += alphabet[value];
  }
  return text;
}

std::string expected_text(const Values &v) {
  return "$argon2id$v=" + std::to_string(v.version) +
         "$m=" + std::to_string(v.m_cost) + ",t=" + std::to_string(v.t_cost) +
         ",p=" + std::to_string(v.lanes) + "$" + base64(v.salt) + "$" +
         base64(v.tag);
}

// A value in [low, high], spread over the bit lengths so that short and
// long decimals both come up often, and now and then an end of the range.
uint32_t draw(std::mt19937 &random, uint32_t low, uint32_t high) {
  switch (random() % 16) {
    case 0: return low;
    case 1: return high;
    default: break;
  }
  int bits = std::uniform_int_distribution<int>(
      std::bit_width(low), std::bit_width(high))(random);
  uint64_t from = std::max<uint64_t>(low, uint64_t(1) << (bits - 1));
  uint64_t to = std::min<uint64_t>(high, (uint64_t(1) << bits) - 1);
  return uint32_t(std::uniform_int_distribution<uint64_t>(from, to)(random));
}

Values random_values(std::mt19937 &random) {
  Values v;
  v.version = random() % 2 ? ARGON2_VERSION_13 : ARGON2_VERSION_10;
  v.lanes = draw(random, 1, 0xFFFFFF);
  v.m_cost = draw(random, 8 * v.lanes, UINT32_MAX);
  v.t_cost = draw(random, 1, UINT32_MAX);
  v.salt.resize(std::uniform_int_distribution<size_t>(8, 64)(random));
  v.tag.resize(std::uniform_int_distribution<size_t>(4, 256)(random));
  for (uint8_t &b : v.salt) b = uint8_t(random());
  for (uint8_t &b : v.tag) b = uint8_t(random());
  return v;
}

// A record pointing at the values' own buffers, as the hashing side has it.
Argon2_Context record_of(Values &v) {
  Argon2_Context context{};
  context.out = v.tag.data();
  context.outlen = uint32_t(v.tag.size());
  context.salt = v.salt.data();
  context.saltlen = uint32_t(v.salt.size());
  context.m_cost = v.m_cost;
  context.t_cost = v.t_cost;
  context.lanes = v.lanes;
  context.threads = v.lanes;
  context.version = v.version;
  return context;
}


// The verification side: 256-byte buffers and a password.
struct Decoded {
  uint8_t salt[256];
  uint8_t tag[256];
  uint8_t password[6] = {'s', 'e', 'c', 'r', 'e', 't'};
  Argon2_Context context{};
  int code;

  explicit Decoded(const std::string &text) {
    context.out = tag;
    context.outlen = sizeof tag;
    context.salt = salt;
    context.saltlen = sizeof salt;
    context.pwd = password;
    context.pwdlen = sizeof password;
    code = decode_string(&context, text.c_str(), Argon2_id);
  }
  Decoded(const Decoded &) = delete;
  Decoded &operator=(const Decoded &) = delete;
};

void expect_values(const Decoded &d, const Values &v) {
  ASSERT_EQ(d.code, ARGON2_OK);
  EXPECT_EQ(d.context.version, v.version);
  EXPECT_EQ(d.context.m_cost, v.m_cost);
  EXPECT_EQ(d.context.t_cost, v.t_cost);
  EXPECT_EQ(d.context.lanes, v.lanes);
  EXPECT_EQ(d.context.threads, v.lanes);
  EXPECT_EQ(std::vector<uint8_t>(d.salt, d.salt + d.context.saltlen), v.salt);
  EXPECT_EQ(std::vector<uint8_t>(d.tag, d.tag + d.context.outlen), v.tag);
}

// Each random record is written as exactly the text built from its values;
// that text reads back to the values, and writing the record read gives
// the text again.
TEST(RoundTrip, RandomRecords) {
  std::mt19937 random(20240917);
  for (int i = 0; i < 3000; ++i) {
    Values v = random_values(random);
    std::string expected = expected_text(v);
    SCOPED_TRACE(testing::Message() << "record " << i << ": " << expected);

    Argon2_Context record = record_of(v);
    ASSERT_EQ(encode(record), expected);

    Decoded decoded(expected);
    ASSERT_NO_FATAL_FAILURE(expect_values(decoded, v));
    ASSERT_EQ(encode(decoded.context), expected);
    if (HasFailure()) break;
  }
}

// Version 16 has a second text, without the version field; it reads back
// to the same record, which is written with the field.
TEST(RoundTrip, Version16WithoutItsField) {
  std::mt19937 random(1016);
  for (int i = 0; i < 500; ++i) {
    Values v = random_values(random);
    v.version = ARGON2_VERSION_10;
    std::string with_field = expected_text(v);
    std::string without_field = with_field;
    ASSERT_EQ(without_field.compare(9, 6, "$v=16$"), 0);
    without_field.erase(10, 5);  // "v=16$"
    SCOPED_TRACE(testing::Message() << "record " << i << ": "
                                    << without_field);

    Decoded decoded(without_field);
    ASSERT_NO_FATAL_FAILURE(expect_values(decoded, v));
    ASSERT_EQ(encode(decoded.context), with_field);
  }
}

}  // namespace
