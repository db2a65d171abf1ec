// SPDX-License-Identifier: BSD-3-Clause
#include "functions/reference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Produces expected values in two ways: in process through libargon2, and through a shell pipe to
// the tool at this path. library_encoded uses the simple call, which takes no secret; library_tag
// fills an argon2_context in order to pass one and returns raw bytes, which with_tag encodes and
// sets into an existing string. Errors are recorded as test failures while the caller still gets a
// value back.
constexpr char tool_path[] = "/usr/bin/argon2";
}

std::string library_encoded(const std::string &password,
                            const std::string &salt, Costs costs,
                            uint32_t version) {
  // Has to hold the whole string with its terminator; if it is too small, the library returns an
  // error code instead of writing past the end. It is read only on success, since nothing
  // initialises it before the call.
  char encoded[512];
  int code = argon2_hash(costs.t, costs.m, costs.p, password.data(),
                         password.size(), salt.data(), salt.size(), nullptr,
                         costs.len, encoded, sizeof encoded, Argon2_id,
                         version);
  EXPECT_EQ(code, ARGON2_OK) << argon2_error_message(code);
  return code == ARGON2_OK ? std::string(encoded) : std::string();
}

std::vector<uint8_t> library_tag(const std::string &password,
                                 const std::string &secret,
                                 const std::string &salt, Costs costs) {
  std::vector<uint8_t> tag(costs.len);
  // The context takes non-const pointers, so it gets local copies, which must live until
  // argon2_ctx returns.
  std::string pwd = password, key = secret, salt_bytes = salt;
  argon2_context context{};
  context.out = tag.data();
  context.outlen = costs.len;
  context.pwd = reinterpret_cast<uint8_t *>(pwd.data());
  context.pwdlen = static_cast<uint32_t>(pwd.size());
  context.salt = reinterpret_cast<uint8_t *>(salt_bytes.data());
  context.saltlen = static_cast<uint32_t>(salt_bytes.size());
  context.secret = key.empty() ? nullptr : reinterpret_cast<uint8_t *>(key.data());
  context.secretlen = static_cast<uint32_t>(key.size());
  context.t_cost = costs.t;
  context.m_cost = costs.m;
  context.lanes = costs.p;
  // Threads affect only the speed; the lanes are what changes the tag.
  context.threads = costs.p;
  context.version = ARGON2_VERSION_13;
  int code = argon2_ctx(&context, Argon2_id);
  EXPECT_EQ(code, ARGON2_OK) << argon2_error_message(code);
  return tag;
}

std::string base64(const std::vector<uint8_t> &bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  uint32_t bits = 0;
  int pending = 0;
  for (uint8_t byte : bytes) {
    // Fewer than 6 bits are pending here, so what the shift pushes out at the top has already been
    // written. The single byte 0xff gives 63, '/', and leaves 2 bits; the last step pads them with
    // zeros to 48, 'w', for "/w".
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text += alphabet[(bits >> pending) & 0x3f];
    }
  }
  if (pending > 0) text += alphabet[(bits << (6 - pending)) & 0x3f];
  return text;
}

std::string with_tag(const std::string &encoded,
                     const std::vector<uint8_t> &tag) {
  // Keeps everything up to and including the last '$'. Without any '$', npos + 1 wraps to 0 and
  // only the new tag is returned.
  return encoded.substr(0, encoded.rfind('$') + 1) + base64(tag);
}

std::optional<std::string> tool_encoded(const std::string &password,
                                        const std::string &salt, Costs costs,
                                        bool version_10) {
  if (access(tool_path, X_OK) != 0) return std::nullopt;
  // Callers pass plain alphanumeric passwords and salts.
  std::string command = "printf '%s' '" + password + "' | " + tool_path +
                        " '" + salt + "' -id -e -t " + std::to_string(costs.t) +
                        " -k " + std::to_string(costs.m) + " -p " +
                        std::to_string(costs.p) + " -l " +
                        std::to_string(costs.len) +
                        (version_10 ? " -v 10" : "");
  // printf '%s' sends the password without a newline, which would otherwise be hashed with it. The
  // tool's "-v 10" is hexadecimal and appears as v=16 in the string.
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed: " << command;
    return std::string();
  }
  std::string output;
  char chunk[256];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  // The tool ends its line with a newline, which is not part of the encoded string.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
    output.pop_back();
  EXPECT_EQ(output.rfind("$argon2id$", 0), 0u) << command << " gave " << output;
  return output;
}
