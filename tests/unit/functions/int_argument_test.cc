// SPDX-License-Identifier: BSD-3-Clause
// Integer-position arguments reach init in the type they have in the
// statement; read_integer_argument gives what the server would hand the row
// calls as INT_RESULT. The expected values were measured on the server.
#include "utils/int_argument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "functions/udf_call.h"

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

int64_t read(const Arg &argument) {
  return read_integer_argument(argument.type, argument.bytes->data(),
                               argument.length);
}

struct Conversion {
  const char *name;
  Arg argument;
  int64_t expected;
};

TEST(ReadIntegerArgument, ConvertsEachTypeAsTheServerDoes) {
  const Conversion cases[] = {
      {"text digits", str("1024"), 1024},
      {"text leading space", str(" 7"), 7},
      {"text negative", str("-1"), -1},
      {"text stops at the point", str("2.5"), 2},
      {"text stops at a letter", str("2.5x"), 2},
      {"empty text", str(""), 0},
      {"text without digits", str("abc"), 0},
      {"text of 2^64-1 taken bit for bit", str("18446744073709551615"), -1},
      {"text above 2^64 saturates unsigned", str("99999999999999999999"), -1},
      {"negative text saturates", str("-99999999999999999999"), int64_min},
      {"text of 2^63", str("9223372036854775808"), int64_min},
      {"decimal half up", decimal_arg("2.5"), 3},
      {"decimal half up again", decimal_arg("3.5"), 4},
      {"negative decimal half away from zero", decimal_arg("-2.5"), -3},
      {"decimal below half", decimal_arg("2.4999"), 2},
      {"decimal above 2^32", decimal_arg("4294967296.5"), 4294967297},
      {"huge decimal saturates", decimal_arg("123456789012345678901234567890.5"),
       int64_max},
      {"real half to even, down", real_arg(2.5), 2},
      {"real half to even, up", real_arg(3.5), 4},
      {"huge real saturates", real_arg(1e30), int64_max},
      {"huge negative real saturates", real_arg(-1e30), int64_min},
      {"int taken raw", int_arg(-5), -5},
      {"int beyond 32 bits taken raw", int_arg(4294967299), 4294967299},
  };
  for (const Conversion &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.argument), c.expected);
  }
}

TEST(ReadIntegerArgument, ReadsNoTextBeyondItsLength) {
  // The server's text is not NUL-terminated; the byte after it is not part
  // of the number.
  const std::string text = "10249";
  EXPECT_EQ(read_integer_argument(STRING_RESULT, text.data(), 4), 1024);
  EXPECT_EQ(read_integer_argument(DECIMAL_RESULT, "2.56", 3), 3);
  EXPECT_EQ(read_integer_argument(DECIMAL_RESULT, "2.56", 2), 2);
}

// argon2_password_init reads m, t, p and len in the type they arrived in,
// not as 8 bytes of int64 (which would read past a short text).
TEST(ReadIntegerArgument, PasswordInitReadsCostsInTheirArrivalType) {
  UdfCall call({str("pw"), null_arg(), null_arg(), str("2048"),
                decimal_arg("1.5"), real_arg(2.5), str("16")});
  ASSERT_EQ(call.password_init(), 0) << call.message_text();
  const Argon2_Context *context = call.context();
  EXPECT_EQ(context->m_cost, 2048u);
  EXPECT_EQ(context->t_cost, 2u);
  EXPECT_EQ(context->lanes, 2u);
  EXPECT_EQ(context->outlen, 16u);
}

TEST(ReadIntegerArgument, PasswordInitChecksTheConvertedValue) {
  // 1023.5 rounds to 1024 as a decimal and as a double (half to even), so
  // both pass the lower bound; as text it reads 1023 and is refused.
  for (const Arg &m : {decimal_arg("1023.5"), real_arg(1023.5)}) {
    UdfCall call({str("pw"), null_arg(), null_arg(), m, int_arg(1), int_arg(1)});
    ASSERT_EQ(call.password_init(), 0) << call.message_text();
    EXPECT_EQ(call.context()->m_cost, 1024u);
  }
  UdfCall text({str("pw"), null_arg(), null_arg(), str("1023.5"), int_arg(1),
                int_arg(1)});
  ASSERT_EQ(text.password_init(), 1);
  EXPECT_EQ(text.message_text(), "Error: il parametro m deve essere almeno 1024");
}

}  // namespace
