// The CPU's feature bits come from the table the compiler's runtime fills
// in once when the process starts (__builtin_cpu_supports): a load, where
// CPUID itself would trap to the hypervisor in a virtual machine (several
// microseconds each here), and no state of the module's own. The register
// state the OS saves is read from XCR0 at each choice; XGETBV does not
// trap.
#include "engine/form_of_g.h"

#include <cstdint>

namespace {

struct CpuForms {
  bool avx2;
  bool avx512;
};

#if defined(__x86_64__) || defined(__i386__)

// XCR0: the register state the OS saves on a context switch. Only read
// where the runtime found AVX usable, which it decides only where the OS
// enabled XSAVE (XGETBV faults otherwise).
uint64_t os_saved_state() noexcept {
  if (!__builtin_cpu_supports("avx")) return 0;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

// The CPU's feature bits alone do not do: without the OS saving a vector
// register file, another thread's values would land in ours. XCR0 bits 1
// and 2 are the SSE and the upper 256-bit state; 5, 6 and 7 the mask
// registers and the upper halves of zmm0-15 and the whole of zmm16-31.
CpuForms cpu_forms() noexcept {
  constexpr uint64_t ymm_state = 0x6;
  constexpr uint64_t zmm_state = 0xe0;
  const uint64_t saved = os_saved_state();
  const bool ymm_saved = (saved & ymm_state) == ymm_state;
  const bool zmm_saved = ymm_saved && (saved & zmm_state) == zmm_state;
  return CpuForms{
      .avx2 = __builtin_cpu_supports("avx2") && ymm_saved,
      .avx512 = __builtin_cpu_supports("avx512f") && zmm_saved,
  };
}

#else

CpuForms cpu_forms() noexcept { return CpuForms{.avx2 = false, .avx512 = false}; }

#endif

}  // namespace

bool cpu_runs(FormOfG form) noexcept {
  switch (form) {
    case FormOfG::avx2:
      return cpu_forms().avx2;
    case FormOfG::avx512:
      return cpu_forms().avx512;
    case FormOfG::fastest:
    case FormOfG::portable:
      break;
  }
  return true;
}

FormOfG fastest_form() noexcept {
  if (cpu_runs(FormOfG::avx512)) return FormOfG::avx512;
  if (cpu_runs(FormOfG::avx2)) return FormOfG::avx2;
  return FormOfG::portable;
}

const char *form_name(FormOfG form) noexcept {
  switch (form) {
    case FormOfG::fastest:
      return "fastest";
    case FormOfG::portable:
      return "portable";
    case FormOfG::avx2:
      return "avx2";
    case FormOfG::avx512:
      return "avx512";
  }
  return "unknown";
}

CompressFunction compress_function(FormOfG form) noexcept {
  if (form == FormOfG::fastest || !cpu_runs(form))
    form = fastest_form();
  switch (form) {
#if defined(__x86_64__) || defined(__i386__)
    case FormOfG::avx512:
      return compress_avx512;
    case FormOfG::avx2:
      return compress_avx2;
#endif
    default:
      return compress_portable;
  }
}
