// Every computation goes to the module's engine, whatever the lanes, lengths
// and version: it gives libargon2's tag for all of them, runs the lanes in
// parallel, maps its memory without prefaulting and stops when the
// statement is killed.
#include "utils/compute_tag.h"

#include "engine/engine.h"

int compute_argon2id_tag(Argon2_Context *context) noexcept {
  return engine_compute_tag(context);
}
