// SPDX-License-Identifier: BSD-3-Clause
// Expected values from the Argon2 reference implementation: libargon2
// itself and its command-line tool.
#pragma once

#include <argon2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Costs {
  uint32_t m;  // KiB
  uint32_t t;
  uint32_t p;
  uint32_t len;  // tag bytes
};

// libargon2's encoded Argon2id string (argon2_hash), without secret.
std::string library_encoded(const std::string &password,
                            const std::string &salt, Costs costs,
                            uint32_t version = ARGON2_VERSION_13);

// libargon2's raw Argon2id tag (argon2_ctx), keyed with `secret`.
std::vector<uint8_t> library_tag(const std::string &password,
                                 const std::string &secret,
                                 const std::string &salt, Costs costs);

// Standard base64 without padding.
std::string base64(const std::vector<uint8_t> &bytes);

// `encoded` with its tag field replaced by `tag`.
std::string with_tag(const std::string &encoded,
                     const std::vector<uint8_t> &tag);

// The `argon2` tool's encoded Argon2id string, version 16 when
// `version_10`; nullopt when the tool is not installed.
std::optional<std::string> tool_encoded(const std::string &password,
                                        const std::string &salt, Costs costs,
                                        bool version_10 = false);
