// SPDX-License-Identifier: BSD-3-Clause
// Run by scripts/steps/test_cpu_models.sh under emulated CPU models: prints the
// form of G the engine chooses on the CPU it runs on ("form: NAME"), then
// computes the engine's chosen records in that form and compares each tag
// with libargon2's. Exits 0 when every tag matches, 1 otherwise; a form the
// CPU cannot run would end it with SIGILL instead.
#include <cstdio>

#include "engine/engine_record.h"

int main() {
  std::printf("form: %s\n", form_name(fastest_form()));
  std::fflush(stdout);
  const std::vector<EngineRecord> records = chosen_records();
  int differ = 0;
  for (const EngineRecord &record : records) {
    TagResult expected = libargon2_tag(record);
    TagResult computed = engine_tag(record, FormOfG::fastest);
    if (expected.status != ARGON2_OK || computed.status != expected.status ||
        computed.tag != expected.tag) {
      std::printf("differs from libargon2: %s\n", record.describe().c_str());
      ++differ;
    }
  }
  std::printf("%zu records, %d differ from libargon2\n", records.size(), differ);
  return differ == 0 ? 0 : 1;
}
