// SPDX-License-Identifier: BSD-3-Clause
// The context validation and the hash string writer.
#include <argon2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoding/encode_text.h"
#include "encoding/encoding.h"

namespace {

// A context record with its own salt and tag buffers, filled with fixed
// non-trivial bytes. The record points into the vectors, so it is not
// copied.
struct Record {
  // Both vectors get their size in the constructor's initializer list, before the body stores
  // their data() pointers in the context. Resizing one later could move its bytes and leave the
  // context pointing at freed storage.
  std::vector<uint8_t> salt;
  std::vector<uint8_t> tag;
  // The empty braces zero each field the constructor does not set: password, secret and associated
  // data are null with length 0, and both callbacks are null. The "valid" case relies on this.
  Argon2_Context context{};

  Record(uint32_t version, uint32_t m_cost, uint32_t t_cost, uint32_t lanes,
         size_t saltlen, size_t taglen)
      : salt(saltlen), tag(taglen) {
    // The cast keeps the low byte: i = 1 gives 0x5a ^ 0x25 = 0x7f, and i = 7 gives 0x5a ^ 0x103 =
    // 0x159, stored as 0x59.
    for (size_t i = 0; i < saltlen; ++i) salt[i] = uint8_t(0x5a ^ (i * 37));
    for (size_t i = 0; i < taglen; ++i) tag[i] = uint8_t(7 + i * 101);
    context.out = tag.data();
    context.outlen = uint32_t(taglen);
    context.salt = salt.data();
    context.saltlen = uint32_t(saltlen);
    context.m_cost = m_cost;
    context.t_cost = t_cost;
    context.lanes = lanes;
    // Threads start equal to lanes, so a test about their difference has to set one of them
    // afterwards.
    context.threads = lanes;
    context.version = version;
  }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
};

// Returning a Record works although it can't be copied or moved: since C++17 the returned
// temporary is built directly in the caller's variable, so the pointers in its context stay right.
Record default_record() { return Record(19, 65536, 3, 1, 16, 32); }


// The salt and tag fields: the text behind the fourth and fifth "$".
std::vector<std::string> dollar_fields(const std::string &text) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Each pass takes the text up to the next "$" and resumes just behind it. A leading "$"
  // therefore gives an empty field 0, and a complete hash string splits into six fields: empty,
  // variant, version, costs, salt, tag.
  for (size_t end; (end = text.find('$', start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  // The text behind the last "$" has no closing "$", so the loop can't collect it. An input
  // without a "$" comes back whole as the single field.
  fields.push_back(text.substr(start));
  return fields;
}

// The validation cases need these two just as non-null pointers: "both callbacks" expects
// ARGON2_OK even though this one reports failure.
int allocate_nothing(uint8_t **, size_t) { return -1; }
void free_nothing(uint8_t *, size_t) {}

// ---------------------------------------------------------------- validation

TEST(ValidateInputs, ChecksInOrder) {
  // Static storage lets the lambdas below name the array without capturing it, which their empty
  // capture lists require.
  static uint8_t bytes[8];
  struct Case {
    const char *what;
    // Edits a fresh, valid record, so a case spells out just the fields it breaks.
    std::function<void(Argon2_Context &)> change;
    int code;
  };
  // Cases with two faults expect the code of the check that comes first. Together they pin the
  // order: output, password, salt, secret, associated data, memory, time, lanes, threads,
  // callbacks. Reordering the checks would change the code a caller sees for the same input.
  const Case cases[] = {
      {"valid", [](Argon2_Context &) {}, ARGON2_OK},
      {"out null", [](Argon2_Context &c) { c.out = nullptr; },
       ARGON2_OUTPUT_PTR_NULL},
      {"out null before outlen",
       [](Argon2_Context &c) { c.out = nullptr; c.outlen = 0; },
       ARGON2_OUTPUT_PTR_NULL},
      {"outlen 3", [](Argon2_Context &c) { c.outlen = 3; },
       ARGON2_OUTPUT_TOO_SHORT},
      {"outlen before pwd",
       [](Argon2_Context &c) { c.outlen = 3; c.pwdlen = 1; },
       ARGON2_OUTPUT_TOO_SHORT},
      {"outlen 4", [](Argon2_Context &c) { c.outlen = 4; }, ARGON2_OK},
      {"outlen has no upper bound",
       [](Argon2_Context &c) { c.outlen = UINT32_MAX; }, ARGON2_OK},
      {"pwd null with length", [](Argon2_Context &c) { c.pwdlen = 1; },
       ARGON2_PWD_PTR_MISMATCH},
      {"pwd before salt",
       [](Argon2_Context &c) { c.pwdlen = 1; c.salt = nullptr; },
       ARGON2_PWD_PTR_MISMATCH},
      {"pwd set, any length",
       [](Argon2_Context &c) { c.pwd = bytes; c.pwdlen = UINT32_MAX; },
       ARGON2_OK},
      {"salt null with length", [](Argon2_Context &c) { c.salt = nullptr; },
       ARGON2_SALT_PTR_MISMATCH},
      {"salt null, length 0",
       [](Argon2_Context &c) { c.salt = nullptr; c.saltlen = 0; },
       ARGON2_SALT_TOO_SHORT},
      {"salt null, length 0, before secret",
       [](Argon2_Context &c) {
         // A null salt of length 0 is not a pointer mismatch, so the length check reports it. The
         // null secret with length 1 is a second fault that must not be reached.
         c.salt = nullptr;
         c.saltlen = 0;
         c.secretlen = 1;
       },
       ARGON2_SALT_TOO_SHORT},
      {"saltlen 7", [](Argon2_Context &c) { c.saltlen = 7; },
       ARGON2_SALT_TOO_SHORT},
      {"saltlen before secret",
       [](Argon2_Context &c) { c.saltlen = 7; c.secretlen = 1; },
       ARGON2_SALT_TOO_SHORT},
      {"saltlen 8", [](Argon2_Context &c) { c.saltlen = 8; }, ARGON2_OK},
      {"secret null with length", [](Argon2_Context &c) { c.secretlen = 1; },
       ARGON2_SECRET_PTR_MISMATCH},
      {"secret before ad",
       [](Argon2_Context &c) { c.secretlen = 1; c.adlen = 1; },
       ARGON2_SECRET_PTR_MISMATCH},
      {"secret and ad set",
       [](Argon2_Context &c) {
         c.secret = bytes;
         c.secretlen = 8;
         c.ad = bytes;
         c.adlen = 8;
       },
       ARGON2_OK},
      {"ad null with length", [](Argon2_Context &c) { c.adlen = 1; },
       ARGON2_AD_PTR_MISMATCH},
      {"ad before memory",
       [](Argon2_Context &c) { c.adlen = 1; c.m_cost = 0; },
       ARGON2_AD_PTR_MISMATCH},
      {"m 7", [](Argon2_Context &c) { c.m_cost = 7; },
       ARGON2_MEMORY_TOO_LITTLE},
      {"m before time",
       [](Argon2_Context &c) { c.m_cost = 7; c.t_cost = 0; },
       ARGON2_MEMORY_TOO_LITTLE},
      {"m 8, lanes 1", [](Argon2_Context &c) { c.m_cost = 8; }, ARGON2_OK},
      {"m 31, lanes 4",
       [](Argon2_Context &c) { c.m_cost = 31; c.lanes = c.threads = 4; },
       ARGON2_MEMORY_TOO_LITTLE},
      {"m 16, lanes 4, before time",
       [](Argon2_Context &c) {
         // 16 KiB would do for one or two lanes but is under the 8 x 4 = 32 that four lanes need.
         // The zero time cost shows that this per-lane minimum is also checked before time.
         c.m_cost = 16;
         c.lanes = c.threads = 4;
         c.t_cost = 0;
       },
       ARGON2_MEMORY_TOO_LITTLE},
      {"m 32, lanes 4",
       [](Argon2_Context &c) { c.m_cost = 32; c.lanes = c.threads = 4; },
       ARGON2_OK},
      {"t 0", [](Argon2_Context &c) { c.t_cost = 0; }, ARGON2_TIME_TOO_SMALL},
      {"time before lanes",
       [](Argon2_Context &c) { c.t_cost = 0; c.lanes = 0; },
       ARGON2_TIME_TOO_SMALL},
      {"t and m have no upper bound",
       [](Argon2_Context &c) { c.t_cost = c.m_cost = UINT32_MAX; },
       ARGON2_OK},
      {"lanes 0", [](Argon2_Context &c) { c.lanes = 0; },
       ARGON2_LANES_TOO_FEW},
      {"lanes before threads",
       [](Argon2_Context &c) { c.lanes = 0; c.threads = 0; },
       ARGON2_LANES_TOO_FEW},
      {"lanes 2^24 - 1",
       [](Argon2_Context &c) {
         c.lanes = c.threads = 0xFFFFFF;
         // 8 x 16777215 = 134217720, exactly the least memory for this many lanes, so the largest
         // lane count passes. The next case takes one KiB less and fails on memory.
         c.m_cost = 8 * 0xFFFFFF;
       },
       ARGON2_OK},
      {"lanes 2^24 - 1, m one short",
       [](Argon2_Context &c) {
         c.lanes = c.threads = 0xFFFFFF;
         c.m_cost = 8 * 0xFFFFFF - 1;
       },
       ARGON2_MEMORY_TOO_LITTLE},
      {"lanes 2^24 with m 65536",
       [](Argon2_Context &c) { c.lanes = c.threads = 0x1000000; },
       ARGON2_MEMORY_TOO_LITTLE},
      {"lanes 2^24 with m 2^27",
       [](Argon2_Context &c) {
         c.lanes = c.threads = 0x1000000;
         // 2^27 is 8 x 2^24, so the memory check just passes and the lane limit becomes visible.
         // With the default 65536, as in the case above, the memory check answers first.
         c.m_cost = 0x8000000;
       },
       ARGON2_LANES_TOO_MANY},
      // 8 x lanes is taken in 32 bits: 8 x 2^29 wraps to 0, 8 x (2^29 + 1)
      // to 8, so these pass the memory check and fail the lane check.
      {"lanes 2^29, m 8",
       [](Argon2_Context &c) { c.lanes = 1u << 29; c.m_cost = 8; },
       ARGON2_LANES_TOO_MANY},
      {"lanes 2^29 + 1, m 8",
       [](Argon2_Context &c) { c.lanes = (1u << 29) + 1; c.m_cost = 8; },
       ARGON2_LANES_TOO_MANY},
      {"lanes 2^29 - 1, m 8",
       [](Argon2_Context &c) { c.lanes = (1u << 29) - 1; c.m_cost = 8; },
       ARGON2_MEMORY_TOO_LITTLE},
      {"lanes 2^32 - 1, m 2^32 - 1",
       [](Argon2_Context &c) { c.lanes = UINT32_MAX; c.m_cost = UINT32_MAX; },
       ARGON2_LANES_TOO_MANY},
      {"threads 0", [](Argon2_Context &c) { c.threads = 0; },
       ARGON2_THREADS_TOO_FEW},
      {"threads before callbacks",
       [](Argon2_Context &c) {
         c.threads = 0;
         c.allocate_cbk = allocate_nothing;
       },
       ARGON2_THREADS_TOO_FEW},
      {"threads 2^24", [](Argon2_Context &c) { c.threads = 0x1000000; },
       ARGON2_THREADS_TOO_MANY},
      {"threads differ from lanes",
       [](Argon2_Context &c) { c.threads = 0xFFFFFF; }, ARGON2_OK},
      {"allocate without free",
       [](Argon2_Context &c) { c.allocate_cbk = allocate_nothing; },
       ARGON2_FREE_MEMORY_CBK_NULL},
      {"free without allocate",
       [](Argon2_Context &c) { c.free_cbk = free_nothing; },
       ARGON2_ALLOCATE_MEMORY_CBK_NULL},
      {"both callbacks",
       [](Argon2_Context &c) {
         c.allocate_cbk = allocate_nothing;
         c.free_cbk = free_nothing;
       },
       ARGON2_OK},
      {"version and flags are not looked at",
       [](Argon2_Context &c) { c.version = 0; c.flags = UINT32_MAX; },
       ARGON2_OK},
      {"m 8, lanes 1, no password",
       [](Argon2_Context &c) {
         c.m_cost = 8;
         c.pwd = nullptr;
         c.pwdlen = 0;
       },
       ARGON2_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case keeps one case's change from leaking into the next.
    Record record = default_record();
    c.change(record.context);
    EXPECT_EQ(validate_inputs(&record.context), c.code);
  }
  // A null context can't be expressed as a change to a record, so it stands outside the table.
  EXPECT_EQ(validate_inputs(nullptr), ARGON2_INCORRECT_PARAMETER);
}

// ---------------------------------------------------------------- writer

TEST(EncodeString, DefaultCosts) {
  Record record = default_record();
  std::string text = encode(record.context);
  // 97 is 31 characters up to and including the fourth "$", 22 of salt, one "$" and 43 of tag.
  EXPECT_EQ(text.size(), 97u);
  // With position 0, rfind can match nowhere but at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("$argon2id$v=19$m=65536,t=3,p=1$", 0), 0u) << text;
  std::vector<std::string> fields = dollar_fields(text);
  // Asserted, because the lines below index fields 4 and 5.
  ASSERT_EQ(fields.size(), 6u) << text;
  // Base64 without padding: 16 bytes are five groups of three (20 characters) and one byte over (2
  // more). The tag's 32 bytes are ten groups (40) and two bytes over (3 more), giving 43.
  EXPECT_EQ(fields[4].size(), 22u);
  EXPECT_EQ(fields[5].size(), 43u);
  EXPECT_EQ(fields[4].find('='), std::string::npos);
  EXPECT_EQ(fields[5].find('='), std::string::npos);
}

TEST(EncodeString, LongestAdmittedString) {
  Record record(19, 1048576, 10, 32, 32, 64);
  std::string text = encode(record.context);
  // 35 characters of prefix, 43 for the 32-byte salt, one "$" and 86 for the 64-byte tag.
  EXPECT_EQ(text.size(), 165u);
  EXPECT_EQ(text.rfind("$argon2id$v=19$m=1048576,t=10,p=32$", 0), 0u)
      << text;
  std::vector<std::string> fields = dollar_fields(text);
  ASSERT_EQ(fields.size(), 6u) << text;
  EXPECT_EQ(fields[4].size(), 43u);
  EXPECT_EQ(fields[5].size(), 86u);
  EXPECT_EQ(fields[4].find('='), std::string::npos);
  EXPECT_EQ(fields[5].find('='), std::string::npos);
}

TEST(EncodeString, WritesLanesNotThreads) {
  Record record(19, 64, 1, 4, 8, 16);
  // Any value other than the 4 lanes would do: a writer that printed threads would give p=7 and
  // miss the prefix.
  record.context.threads = 7;
  EXPECT_EQ(encode(record.context).rfind("$argon2id$v=19$m=64,t=1,p=4$", 0),
            0u);
}

// For every destination size up to the text's length the writer fails with
// -31, leaving the whole pieces that fitted with their NUL (nothing at all
// for sizes 0 and 1) and no byte touched behind them; one byte more than
// the text succeeds.
TEST(EncodeString, DestinationSizeDecidesSuccess) {
  Record record = default_record();
  const std::string text = encode(record.context);
  ASSERT_EQ(text.size(), 97u);
  // Ends of the pieces: "$", "argon2id", "$v=", "19", "$m=", "65536",
  // ",t=", "3", ",p=", "1", "$", salt, "$", tag.
  const size_t piece_lengths[] = {1, 8, 3, 2, 3, 5, 3, 1, 3, 1, 1, 22, 1, 43};
  std::vector<size_t> ends;
  size_t end = 0;
  // Running totals: 1, 9, 12, 14 and so on up to 97, each the text's length after one more whole
  // piece.
  for (size_t length : piece_lengths) ends.push_back(end += length);
  // Guards the table above: if the default costs or the format change, the piece lengths must
  // change with them.
  ASSERT_EQ(ends.back(), text.size());

  // A character that occurs nowhere in a hash string, so an untouched byte can't be mistaken for a
  // written one.
  const char fill = '#';
  for (size_t size = 0; size <= text.size() + 1; ++size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    // Larger than the 98 bytes the full text and its NUL take, so there are bytes behind the
    // largest size to check.
    char destination[128];
    std::memset(destination, fill, sizeof destination);
    int code = encode_string(destination, size, &record.context, Argon2_id);
    size_t kept = 0;  // text that should be in the destination
    for (size_t piece_end : ends) {
      // Strictly less, since a piece also needs room for its NUL. Size 9 keeps just "$"; size 10
      // keeps "$argon2id", which ends at 9.
      if (piece_end < size) kept = piece_end;
    }
    if (size == text.size() + 1) {
      ASSERT_EQ(code, ARGON2_OK);
      ASSERT_EQ(kept, text.size());
    } else {
      ASSERT_EQ(code, ARGON2_ENCODING_FAIL);
    }
    ASSERT_EQ(std::string(destination, kept), text.substr(0, kept));
    size_t touched = kept;
    // Size 2 is the first that holds a piece, "$" and its NUL. Below that kept is 0 and the loop
    // below expects the whole buffer to be unchanged.
    if (size >= 2) {
      ASSERT_EQ(destination[kept], '\0');
      touched = kept + 1;
    }
    // Starts right behind the NUL, not at size, so part of a piece that did not fit is caught too.
    // At size 20, 17 characters are kept, the NUL is byte 17, and bytes 18 and 19 must still be
    // the fill.
    for (size_t i = touched; i < sizeof destination; ++i) {
      ASSERT_EQ(destination[i], fill) << "byte " << i;
    }
  }
}

// Refusals before writing: a variant without a name (even together with a
// failing validation), and the validation's codes.
TEST(EncodeString, RefusalsLeaveTheDestinationUntouched) {
  struct Case {
    const char *what;
    argon2_type type;
    std::function<void(Argon2_Context &)> change;
    int code;
  };
  // The same short output gives ARGON2_ENCODING_FAIL with variant 3 and ARGON2_OUTPUT_TOO_SHORT
  // with Argon2_id, which shows that the variant is judged before the context.
  const Case cases[] = {
      // 3 is the only nameless value the enum can hold without undefined
      // behaviour (its range is that of two bits).
      {"variant 3", argon2_type(3), [](Argon2_Context &) {},
       ARGON2_ENCODING_FAIL},
      {"variant 3, outlen 3", argon2_type(3),
       [](Argon2_Context &c) { c.outlen = 3; }, ARGON2_ENCODING_FAIL},
      {"variant 3, no salt", argon2_type(3),
       [](Argon2_Context &c) { c.salt = nullptr; }, ARGON2_ENCODING_FAIL},
      {"outlen 3", Argon2_id, [](Argon2_Context &c) { c.outlen = 3; },
       ARGON2_OUTPUT_TOO_SHORT},
      {"saltlen 7", Argon2_id, [](Argon2_Context &c) { c.saltlen = 7; },
       ARGON2_SALT_TOO_SHORT},
      {"m 16, lanes 4", Argon2_id,
       [](Argon2_Context &c) { c.m_cost = 16; c.lanes = c.threads = 4; },
       ARGON2_MEMORY_TOO_LITTLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record record = default_record();
    c.change(record.context);
    // Far more than the 98 bytes the unchanged record needs, so a refusal can't be due to the
    // destination's size.
    char destination[256];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(encode_string(destination, sizeof destination, &record.context,
                            c.type),
              c.code);
    for (size_t i = 0; i < sizeof destination; ++i) {
      ASSERT_EQ(destination[i], '#') << "byte " << i;
    }
  }
}

// The writer's text is the reference library's encoded hash for the same
// inputs, byte for byte.
TEST(EncodeString, MatchesTheReferenceLibrary) {
  struct Case {
    argon2_type type;
    uint32_t version;
    uint32_t m_cost;
    uint32_t t_cost;
    uint32_t lanes;
    size_t saltlen;
    size_t taglen;
  };
  // Salt and tag lengths leave 0, 1 and 2 bytes over after groups of three, so each base64 ending
  // is compared. Several rows use the least memory, such as 128 for 16 lanes, and 37 for 4 lanes
  // is not a multiple of 4 x lanes, yet the text must carry it as given.
  const Case cases[] = {
      {Argon2_id, 19, 8, 1, 1, 8, 16},     {Argon2_id, 19, 64, 2, 4, 16, 32},
      {Argon2_id, 19, 256, 3, 2, 32, 64},  {Argon2_id, 19, 37, 1, 4, 12, 18},
      {Argon2_id, 19, 100, 10, 1, 17, 4},  {Argon2_id, 19, 128, 1, 16, 64, 100},
      {Argon2_id, 16, 32, 2, 1, 16, 32},   {Argon2_i, 19, 16, 1, 1, 16, 32},
      {Argon2_d, 19, 16, 1, 2, 16, 32},
  };
  const char password[] = "correct horse battery staple";
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " v " << c.version << " m "
                 << c.m_cost << " t " << c.t_cost << " p " << c.lanes
                 << " salt " << c.saltlen << " tag " << c.taglen);
    Record record(c.version, c.m_cost, c.t_cost, c.lanes, c.saltlen,
                  c.taglen);
    // The context takes a non-const pointer. The library wipes the password only when a flag asks
    // for it, and flags is 0 here, so the array stays intact for the next call and the next case.
    record.context.pwd =
        reinterpret_cast<uint8_t *>(const_cast<char *>(password));
    record.context.pwdlen = uint32_t(std::strlen(password));
    // Replaces the fixed bytes in record.tag with the computed tag, so it has to come before both
    // comparisons.
    ASSERT_EQ(argon2_ctx(&record.context, c.type), ARGON2_OK);

    std::vector<uint8_t> reference_tag(c.taglen);
    char reference[512];
    ASSERT_EQ(argon2_hash(c.t_cost, c.m_cost, c.lanes, password,
                          std::strlen(password), record.salt.data(),
                          c.saltlen, reference_tag.data(), c.taglen,
                          reference, sizeof reference, c.type, c.version),
              ARGON2_OK);
    // Settled first, so that a difference between the texts below can be put down to the writing
    // and not to the tag.
    ASSERT_EQ(record.tag, reference_tag);

    char text[512];
    ASSERT_EQ(encode_string(text, sizeof text, &record.context, c.type),
              ARGON2_OK);
    EXPECT_STREQ(text, reference);
    // argon2_encodedlen counts the closing NUL, which strlen leaves out.
    EXPECT_EQ(std::strlen(text) + 1,
              argon2_encodedlen(c.t_cost, c.m_cost, c.lanes,
                                uint32_t(c.saltlen), uint32_t(c.taglen),
                                c.type));
  }
}

}  // namespace
