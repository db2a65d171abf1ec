// SPDX-License-Identifier: BSD-3-Clause
// The hash string reader, with the context the verification function
// passes: 256-byte salt and tag buffers, a password, every other field zero.
#include <argon2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/encoding.h"

namespace {

// Feeds hash strings to decode_string and checks the result code, the decoded fields and the bytes
// around the output buffers. Most texts are put together by hash() from a parameter part, a salt
// and a tag, so a case can spoil one part and keep the rest well-formed. The Reader fixture owns
// the buffers and the context that points into them. A decode overwrites the context's lengths, so
// the context has to be reset before it is used for another text.
const std::string salt8 = "c29tZXNhbHQ";  // "somesalt"
const std::string tag32 = "CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";

// The parameter part carries the version field as well as the costs, so a caller can leave the
// version out or malform it. Nothing is checked or escaped here: an empty salt gives two adjacent
// dollar signs, and an empty tag leaves the text ending in one.
std::string hash(const std::string &parameters,
                 const std::string &salt = salt8,
                 const std::string &tag = tag32) {
  return "$argon2id$" + parameters + "$" + salt + "$" + tag;
}

const std::string costs = "m=65536,t=2,p=1";
// Must stay below the strings it is built from: namespace-scope objects in one source file are
// initialised in order of definition, and hash() reads salt8 and tag32 through its defaults.
const std::string valid = hash("v=19$" + costs);

class Reader : public testing::Test {
 protected:
  static constexpr size_t capacity = 256;
  // Fills both buffers before a decode, so a changed byte at index 256 or above shows a write past
  // the stated capacity.
  static constexpr uint8_t guard = 0xa5;

  // 300 bytes, of which the reader is given 256: the rest must stay intact.
  uint8_t salt_[300];
  uint8_t tag_[300];
  uint8_t password_[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  Argon2_Context context_{};

  void SetUp() override { reset(); }

  // On entry outlen and saltlen are capacities, on success they are the decoded lengths. Without
  // this, a decode that follows an 8-byte salt would offer the reader only 8 bytes of room.
  // Refilling the buffers also keeps one text's bytes from being taken for the next one's.
  void reset() {
    std::memset(salt_, guard, sizeof salt_);
    std::memset(tag_, guard, sizeof tag_);
    context_ = Argon2_Context{};
    context_.out = tag_;
    context_.outlen = capacity;
    context_.salt = salt_;
    context_.saltlen = capacity;
    context_.pwd = password_;
    context_.pwdlen = sizeof password_;
  }

  // Resets first, so anything a test put into context_ beforehand is lost; a test that needs its
  // own starting values calls decode_string directly.
  int decode(const std::string &text) {
    reset();
    return decode_string(&context_, text.c_str(), Argon2_id);
  }

  // One loop serves both buffers because they have the same size. A failed ASSERT leaves only this
  // function, and the calling test goes on.
  void expect_buffers_bounded() const {
    for (size_t i = capacity; i < sizeof salt_; ++i) {
      ASSERT_EQ(salt_[i], guard) << "salt byte " << i;
      ASSERT_EQ(tag_[i], guard) << "tag byte " << i;
    }
  }
};

TEST_F(Reader, StoresEveryField) {
  ASSERT_EQ(decode(valid), ARGON2_OK);
  EXPECT_EQ(context_.version, 19u);
  EXPECT_EQ(context_.m_cost, 65536u);
  EXPECT_EQ(context_.t_cost, 2u);
  EXPECT_EQ(context_.lanes, 1u);
  EXPECT_EQ(context_.threads, 1u);
  ASSERT_EQ(context_.saltlen, 8u);
  EXPECT_EQ(std::memcmp(salt_, "somesalt", 8), 0);
  ASSERT_EQ(context_.outlen, 32u);
  // The first eight tag characters, CTFhFdXP, are two groups of four and give these six bytes: C,
  // T, F, h are 2, 19, 5, 33, whose bits regroup as 09 31 61.
  const uint8_t tag_start[] = {0x09, 0x31, 0x61, 0x15, 0xd5, 0xcf};
  EXPECT_EQ(std::memcmp(tag_, tag_start, sizeof tag_start), 0);
  // The reader decodes into the caller's buffers and must leave the pointers themselves as they
  // were.
  EXPECT_EQ(context_.out, tag_);
  EXPECT_EQ(context_.salt, salt_);
  EXPECT_EQ(context_.pwd, password_);
  EXPECT_EQ(context_.pwdlen, sizeof password_);
  expect_buffers_bounded();
}

TEST_F(Reader, VersionIsOptionalAndStoredAsWritten) {
  struct Case {
    std::string parameters;
    uint32_t version;
  };
  // A missing field means 16. The values 0 and 4294967295 show that the reader stores any version
  // that fits 32 bits and leaves its meaning to others.
  const Case cases[] = {
      {costs, 16},
      {"v=16$" + costs, 16},
      {"v=19$" + costs, 19},
      {"v=0$" + costs, 0},
      {"v=4294967295$" + costs, 4294967295u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameters);
    ASSERT_EQ(decode(hash(c.parameters)), ARGON2_OK);
    EXPECT_EQ(context_.version, c.version);
    EXPECT_EQ(context_.m_cost, 65536u);
  }
}

// Every code the reader can give with this context, each from the first
// fault in the text or, for well-formed text, from the validation.
TEST_F(Reader, ResultCodes) {
  // Three bytes, one short of the smallest tag accepted; the four-byte AAECAw in the table is the
  // other side of that limit.
  const std::string tag3 = "AAEC";
  const std::string salt7 = "c29tZXNhbA";  // "somesal"
  struct Case {
    std::string text;
    int code;
  };
  // The expected codes fix the order of the checks. Memory is tested against 8 times p before the
  // lanes limit: p=16777216 needs 134217728, so m=65536 fails on memory, while m=134217728 gets
  // through to the lanes error. With p=536870912 the product is 2^32, which wraps to 0 in 32 bits,
  // so even m=8 passes the memory test. A stray byte in the salt is a decoding failure, not a
  // short salt, because a dollar sign must follow the field before any value is validated.
  const Case cases[] = {
      {valid, ARGON2_OK},
      {hash("v=19$m=8,t=1,p=1", salt8, "AAECAw"), ARGON2_OK},  // 4 bytes
      {hash("v=19$m=4294967295,t=4294967295,p=16777215"), ARGON2_OK},

      // variant name: exact, case-sensitive
      {"", ARGON2_DECODING_FAIL},
      {"$", ARGON2_DECODING_FAIL},
      {valid.substr(1), ARGON2_DECODING_FAIL},
      {"$Argon2id$v=19$" + costs + "$" + salt8 + "$" + tag32,
       ARGON2_DECODING_FAIL},
      {"$argon2i$v=19$" + costs + "$" + salt8 + "$" + tag32,
       ARGON2_DECODING_FAIL},
      {"$argon2d$v=19$" + costs + "$" + salt8 + "$" + tag32,
       ARGON2_DECODING_FAIL},
      {"$argon2idx$v=19$" + costs + "$" + salt8 + "$" + tag32,
       ARGON2_DECODING_FAIL},

      // literals and numbers
      {hash("V=19$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=19," + costs), ARGON2_DECODING_FAIL},
      {hash("v=$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=019$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=4294967296$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=42949672950$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=+19$" + costs), ARGON2_DECODING_FAIL},
      {hash("v=19$m=0065536,t=2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=00,t=2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=+65536,t=2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=-1,t=2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m= 65536,t=2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=+2,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=2,p= 1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=2,p=-1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=,p=1"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=2"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,p=1,t=2"), ARGON2_DECODING_FAIL},
      {hash("v=19$m=65536,t=2,p=1,x=1"), ARGON2_DECODING_FAIL},

      // values refused by the validation
      {hash("v=19$m=0,t=2,p=1"), ARGON2_MEMORY_TOO_LITTLE},
      {hash("v=19$m=7,t=2,p=1"), ARGON2_MEMORY_TOO_LITTLE},
      {hash("v=19$m=16,t=2,p=4"), ARGON2_MEMORY_TOO_LITTLE},
      {hash("v=19$m=65536,t=0,p=1"), ARGON2_TIME_TOO_SMALL},
      {hash("v=19$m=65536,t=2,p=0"), ARGON2_LANES_TOO_FEW},
      {hash("v=19$m=65536,t=2,p=16777216"), ARGON2_MEMORY_TOO_LITTLE},
      {hash("v=19$m=134217728,t=2,p=16777216"), ARGON2_LANES_TOO_MANY},
      {hash("v=19$m=8,t=2,p=536870912"), ARGON2_LANES_TOO_MANY},  // 8p wraps
      {hash("v=19$" + costs, salt7), ARGON2_SALT_TOO_SHORT},
      {hash("v=19$" + costs, ""), ARGON2_SALT_TOO_SHORT},
      {hash("v=19$" + costs, salt8, tag3), ARGON2_OUTPUT_TOO_SHORT},
      {hash("v=19$" + costs, salt8, ""), ARGON2_OUTPUT_TOO_SHORT},

      // base64 fields
      {hash("v=19$" + costs, salt8 + "="), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, salt8 + "=="), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29tZ"), ARGON2_DECODING_FAIL},     // 5 chars
      {hash("v=19$" + costs, salt8 + "AA"), ARGON2_DECODING_FAIL},  // 13
      {hash("v=19$" + costs, salt8, tag32 + "AA"), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29tZXNhbHR"), ARGON2_DECODING_FAIL},  // bits
      {hash("v=19$" + costs, salt8, "AB"), ARGON2_DECODING_FAIL},    // bits
      {hash("v=19$" + costs, salt8, "AAECAwQFB"), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29t\x80ZXNhbHQ"), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29t\xffZXNhbHQ"), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29t ZXNhbHQ"), ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, "c29t\nZXNhbHQ"), ARGON2_DECODING_FAIL},

      // a stray byte inside the tag ends it there: the 6 bytes before it
      // pass the validation, the 3 bytes before it do not
      {hash("v=19$" + costs, salt8, "CTFhFdXP\x80" + tag32.substr(8)),
       ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, salt8, "CTFhFdXP\xff" + tag32.substr(8)),
       ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, salt8, "CTFhFdXP " + tag32.substr(8)),
       ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, salt8, "CTFhFdXP\n" + tag32.substr(8)),
       ARGON2_DECODING_FAIL},
      {hash("v=19$" + costs, salt8, "CTFh\x80" + tag32.substr(4)),
       ARGON2_OUTPUT_TOO_SHORT},
      {hash("v=19$m=0,t=2,p=1", salt8, "CTFhFdXP\x80" + tag32.substr(8)),
       ARGON2_MEMORY_TOO_LITTLE},

      // text behind the tag: refused only once the values have passed
      {valid + "=", ARGON2_DECODING_FAIL},
      {valid + "==", ARGON2_DECODING_FAIL},
      {valid + "$", ARGON2_DECODING_FAIL},
      {valid + "$" + tag32, ARGON2_DECODING_FAIL},
      {valid + "\n", ARGON2_DECODING_FAIL},
      {valid + " ", ARGON2_DECODING_FAIL},
      {hash("v=19$m=0,t=2,p=1") + "=", ARGON2_MEMORY_TOO_LITTLE},
      {hash("v=19$m=65536,t=0,p=1") + "$x", ARGON2_TIME_TOO_SMALL},
  };
  for (const Case &c : cases) {
    // PrintToString escapes newlines and bytes such as 0x80, which would garble the failure
    // message if printed raw.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(decode(c.text), c.code);
    // Checked for refused texts too, since the reader may have stored part of a field before it
    // found the fault.
    expect_buffers_bounded();
  }
}

// 342 characters are 256 bytes and fill a buffer; 343 are 257 bytes and
// are refused without a byte stored past the buffer.
TEST_F(Reader, FieldsUpToTheBufferCapacity) {
  // 341 characters give 2046 one bits, and w (48, binary 110000) adds the last two, making 2048
  // with four zero fill bits.
  const std::string bytes256 = std::string(341, '/') + "w";  // 256 x 0xFF
  // 342 characters give 2052 one bits, and 8 (60, binary 111100) adds four, making 2056 with two
  // zero fill bits. The text is well-formed, so only its size can cause the refusal.
  const std::string bytes257 = std::string(342, '/') + "8";  // 257 x 0xFF
  ASSERT_EQ(bytes256.size(), 342u);

  ASSERT_EQ(decode(hash("v=19$" + costs, bytes256, bytes256)), ARGON2_OK);
  EXPECT_EQ(context_.saltlen, 256u);
  EXPECT_EQ(context_.outlen, 256u);
  for (size_t i = 0; i < capacity; ++i) {
    ASSERT_EQ(salt_[i], 0xff) << i;
    ASSERT_EQ(tag_[i], 0xff) << i;
  }
  expect_buffers_bounded();

  EXPECT_EQ(decode(hash("v=19$" + costs, bytes257, tag32)),
            ARGON2_DECODING_FAIL);
  expect_buffers_bounded();
  // The salt fits this time, so the refusal comes from the tag's own capacity check.
  EXPECT_EQ(decode(hash("v=19$" + costs, salt8, bytes257)),
            ARGON2_DECODING_FAIL);
  expect_buffers_bounded();
}

// Fields the text does not carry are reset, whatever the caller put there.
TEST_F(Reader, ClearsFieldsTheTextDoesNotCarry) {
  uint8_t secret[4] = {1, 2, 3, 4};
  uint8_t ad[4] = {5, 6, 7, 8};
  context_.secret = secret;
  context_.secretlen = sizeof secret;
  context_.ad = ad;
  context_.adlen = sizeof ad;
  context_.allocate_cbk = [](uint8_t **, size_t) { return 0; };
  context_.free_cbk = [](uint8_t *, size_t) {};
  context_.flags = ARGON2_FLAG_CLEAR_PASSWORD | ARGON2_FLAG_CLEAR_SECRET;
  // Differs from p=4 in the text below, so a threads value of 4 can only have come from the lanes.
  context_.threads = 99;

  // Called directly because decode() would reset the context and wipe the values set above.
  ASSERT_EQ(decode_string(&context_,
                          hash("v=19$m=65536,t=2,p=4").c_str(), Argon2_id),
            ARGON2_OK);
  EXPECT_EQ(context_.secret, nullptr);
  EXPECT_EQ(context_.secretlen, 0u);
  EXPECT_EQ(context_.ad, nullptr);
  EXPECT_EQ(context_.adlen, 0u);
  EXPECT_EQ(context_.allocate_cbk, nullptr);
  EXPECT_EQ(context_.free_cbk, nullptr);
  EXPECT_EQ(context_.flags, 0u);
  EXPECT_EQ(context_.lanes, 4u);
  EXPECT_EQ(context_.threads, 4u);
  // Only the pointer is dropped: the caller's secret bytes stay intact, although the clear-secret
  // flag was set on entry.
  EXPECT_EQ(std::memcmp(secret, "\1\2\3\4", 4), 0);
}

TEST_F(Reader, NameComesFromTheVariant) {
  const std::string rest = "$v=19$" + costs + "$" + salt8 + "$" + tag32;
  // 3 lies outside the three Argon2 variants, so there is no name to compare, and even a valid
  // text gives the type error.
  EXPECT_EQ(decode_string(&context_, valid.c_str(), argon2_type(3)),
            ARGON2_INCORRECT_TYPE);
  reset();
  EXPECT_EQ(decode_string(&context_, ("$argon2i" + rest).c_str(), Argon2_i),
            ARGON2_OK);
  // The successful decode above left 8 and 32 in the lengths, which would otherwise serve as
  // capacities here.
  reset();
  // The name argon2i is a prefix of argon2id, so a match on the prefix alone is not enough: the d
  // left over must make the reader refuse the text.
  EXPECT_EQ(decode_string(&context_, valid.c_str(), Argon2_i),
            ARGON2_DECODING_FAIL);
}

}  // namespace
