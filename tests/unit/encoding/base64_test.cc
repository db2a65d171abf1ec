// SPDX-License-Identifier: BSD-3-Clause
// Base64 without padding and the length helpers of the hash string.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/encoding.h"

namespace {

const std::string alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<uint8_t> bytes_of(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(LengthHelpers, Base64LengthWithoutPadding) {
  struct Case {
    uint32_t count;
    size_t length;
  };
  const Case cases[] = {
      {0, 0},   {1, 2},   {2, 3},   {3, 4},   {4, 6},
      {8, 11},  {16, 22}, {32, 43},            // salts
      {64, 86},                                // 16 and 32 are tags too
      {256, 342}, {257, 343},
      {UINT32_MAX, 5726623060u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(b64len(c.count), c.length) << "count " << c.count;
  }
}

TEST(LengthHelpers, DecimalDigits) {
  struct Case {
    uint32_t value;
    size_t digits;
  };
  const Case cases[] = {
      {0, 1},          {9, 1},           {10, 2},          {99, 2},
      {100, 3},        {65536, 5},       {999999999, 9},   {1000000000, 10},
      {UINT32_MAX, 10},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(numlen(c.value), c.digits) << "value " << c.value;
  }
}

// RFC 4648 section 10, with the padding removed.
TEST(Base64, Rfc4648VectorsBothWays) {
  struct Case {
    const char *bytes;
    const char *text;
  };
  const Case cases[] = {
      {"", ""},          {"f", "Zg"},        {"fo", "Zm8"},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> bytes = bytes_of(c.bytes);
    char text[16];
    ASSERT_EQ(to_base64(text, sizeof text, bytes.data(), bytes.size()),
              std::strlen(c.text));
    EXPECT_STREQ(text, c.text);

    uint8_t decoded[16];
    size_t count = sizeof decoded;
    const char *end = from_base64(decoded, &count, c.text);
    ASSERT_EQ(end, c.text + std::strlen(c.text));
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + count), bytes);
  }
}

// Every one- and two-byte input: each character carries the expected six
// bits, the last one padded with zero bits (low four bits zero after one
// byte, low two bits zero after two), and the text decodes back. Between
// them these inputs reach every character of the alphabet.
TEST(Base64, ShortTailsCarryZeroFillBits) {
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    const uint8_t one[1] = {static_cast<uint8_t>(b0)};
    char text[8];
    ASSERT_EQ(to_base64(text, sizeof text, one, 1), 2u);
    ASSERT_EQ(text[0], alphabet[b0 >> 2]) << b0;
    ASSERT_EQ(text[1], alphabet[(b0 & 3) << 4]) << b0;
    ASSERT_EQ(alphabet.find(text[1]) & 0xf, 0u);
    ASSERT_EQ(text[2], '\0');

    uint8_t back[4];
    size_t count = sizeof back;
    ASSERT_EQ(from_base64(back, &count, text), text + 2);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(back[0], b0);

    for (unsigned b1 = 0; b1 < 256; ++b1) {
      const uint8_t two[2] = {static_cast<uint8_t>(b0),
                              static_cast<uint8_t>(b1)};
      ASSERT_EQ(to_base64(text, sizeof text, two, 2), 3u);
      ASSERT_EQ(text[0], alphabet[b0 >> 2]) << b0 << " " << b1;
      ASSERT_EQ(text[1], alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
      ASSERT_EQ(text[2], alphabet[(b1 & 0xf) << 2]);
      ASSERT_EQ(alphabet.find(text[2]) & 0x3, 0u);
      ASSERT_EQ(text[3], '\0');

      count = sizeof back;
      ASSERT_EQ(from_base64(back, &count, text), text + 3);
      ASSERT_EQ(count, 2u);
      ASSERT_EQ(back[0], b0);
      ASSERT_EQ(back[1], b1);
    }
  }
}

// The characters and the NUL must fit in the room; otherwise SIZE_MAX and
// not a byte written.
TEST(Base64, WriterNeedsRoomForTheNul) {
  struct Case {
    size_t count;
    size_t room;
    size_t result;
  };
  const Case cases[] = {
      {0, 0, SIZE_MAX}, {0, 1, 0},  {1, 2, SIZE_MAX},   {1, 3, 2},
      {2, 3, SIZE_MAX}, {2, 4, 3},  {3, 4, SIZE_MAX},   {3, 5, 4},
      {16, 0, SIZE_MAX}, {16, 22, SIZE_MAX}, {16, 23, 22},
  };
  const uint8_t bytes[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4,
                             5,    6,    7,    8,    9, 10, 11, 12};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " room "
                                    << c.room);
    char destination[32];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(to_base64(destination, c.room, bytes, c.count), c.result);
    size_t written = c.result == SIZE_MAX ? 0 : c.result + 1;
    if (c.result != SIZE_MAX) {
      EXPECT_EQ(destination[c.result], '\0');
    }
    for (size_t i = written; i < sizeof destination; ++i) {
      ASSERT_EQ(destination[i], '#') << "byte " << i;
    }
  }
}

// Every byte outside the 64 characters ends a field where it stands: "$",
// "=", NUL, controls, and the bytes 0x80 to 0xFF among them.
TEST(Base64, ReaderStopsAtEveryNonAlphabetByte) {
  for (unsigned c = 0; c < 256; ++c) {
    if (c != 0 && alphabet.find(static_cast<char>(c)) != std::string::npos)
      continue;
    SCOPED_TRACE(c);
    char text[] = "Zm9vX";
    text[4] = static_cast<char>(c);
    uint8_t buffer[8];
    size_t count = sizeof buffer;
    EXPECT_EQ(from_base64(buffer, &count, text), text + 4);
    EXPECT_EQ(count, 3u);
  }
}

// Fields that are not the minimal encoding of any bytes, and a field that
// holds more bytes than the buffer: null, the count left alone, and nothing
// stored past the capacity.
TEST(Base64, ReaderRefusals) {
  struct Case {
    const char *text;
    size_t capacity;
  };
  const Case cases[] = {
      {"Zm9vY", 16},     // 5 characters: 6 bits left over
      {"Zm9vA", 16},     // the same with zero bits
      {"Z", 16},         // 1 character
      {"A", 16},
      {"Zh", 16},        // "h" has non-zero low four bits
      {"Zm9", 16},       // "9" has non-zero low two bits
      {"Zm9vYmFy", 5},   // 6 bytes, room for 5
      {"Zg", 0},         // 1 byte, no room
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t buffer[24];
    std::memset(buffer, 0xa5, sizeof buffer);
    size_t count = c.capacity;
    EXPECT_EQ(from_base64(buffer, &count, c.text), nullptr);
    EXPECT_EQ(count, c.capacity);
    for (size_t i = c.capacity; i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], 0xa5) << "byte " << i;
    }
  }
}

TEST(Base64, ReaderFillsTheBufferExactly) {
  uint8_t buffer[8];
  std::memset(buffer, 0xa5, sizeof buffer);
  size_t count = 6;
  const char *text = "Zm9vYmFy$";
  EXPECT_EQ(from_base64(buffer, &count, text), text + 8);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::memcmp(buffer, "foobar", 6), 0);
  EXPECT_EQ(buffer[6], 0xa5);
}

}  // namespace
