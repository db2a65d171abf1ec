// SPDX-License-Identifier: BSD-3-Clause
// Argon2id inputs for the engine tests, and the tags of both computations:
// libargon2's argon2_ctx (the reference) and the engine's. Also used by the
// check of the form chosen under emulated CPU models (tests/cpu_models).
#pragma once

#include <argon2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

struct EngineRecord {
  std::vector<uint8_t> password = {'p', 'w'};
  std::vector<uint8_t> salt = std::vector<uint8_t>(16, 0x5a);
  std::vector<uint8_t> secret;
  // An empty secret key given as a non-null pointer, as the SQL functions
  // pass '' for the secret.
  bool empty_secret_key = false;
  std::vector<uint8_t> ad;
  uint32_t m_cost = 32;
  uint32_t t_cost = 1;
  uint32_t lanes = 1;
  uint32_t tag_length = 32;
  uint32_t version = ARGON2_VERSION_13;

  std::string describe() const;
};

struct TagResult {
  int status;
  std::vector<uint8_t> tag;
};

// A record over `record`'s buffers and `out`, sized to the tag.
Argon2_Context context_of(EngineRecord &record, std::vector<uint8_t> &out);

TagResult libargon2_tag(EngineRecord record);
// With `watcher` null, nothing is asked or reported.
TagResult engine_tag(EngineRecord record, FormOfG variant,
                     ComputationWatcher *watcher = nullptr);

// Every form of G a test can ask for by name.
inline constexpr FormOfG named_forms[] = {FormOfG::portable, FormOfG::avx2,
                                          FormOfG::avx512};

// True when this CPU and its OS run `form`; otherwise says in the test
// output that the form is skipped.
bool runs_here_or_say(FormOfG form);

// RFC 9106 section 5.3's Argon2id inputs (version 0x13).
EngineRecord rfc9106_record();

// Records chosen for the paths of the engine they take: RFC 9106's inputs
// in both versions, the module's defaults, several segments of addresses,
// memory that is raised or rounded, tags around H''s block size, empty and
// long inputs.
std::vector<EngineRecord> chosen_records();
