// The CPU is asked on every computation: __builtin_cpu_supports reads a
// table the runtime filled in once, so the choice costs a load and keeps no
// state of the module's own.
#include "engine/fill_variant.h"

bool cpu_has_avx2() noexcept { return __builtin_cpu_supports("avx2"); }

CompressFunction compress_function(FillVariant variant) noexcept {
  if (variant == FillVariant::fastest && cpu_has_avx2()) return compress_avx2;
  return compress_portable;
}
