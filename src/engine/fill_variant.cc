// The CPU is asked on every computation: __builtin_cpu_supports reads a
// table the runtime filled in once, so the choice costs a load and keeps no
// state of the module's own.
#include "engine/fill_variant.h"

// Only the forms built for this architecture are asked about: elsewhere
// the portable form is the fastest there is.
#if defined(__x86_64__) || defined(__i386__)
bool cpu_has_avx2() noexcept { return __builtin_cpu_supports("avx2"); }
#else
bool cpu_has_avx2() noexcept { return false; }
#endif

CompressFunction compress_function([[maybe_unused]] FillVariant variant) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (variant == FillVariant::fastest && cpu_has_avx2()) return compress_avx2;
#endif
  return compress_portable;
}
