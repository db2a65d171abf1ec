// SPDX-License-Identifier: BSD-3-Clause
// The CPU's feature bits come from the table the compiler's runtime fills
// in once when the process starts (__builtin_cpu_supports): a load, where
// CPUID itself would trap to the hypervisor in a virtual machine (several
// microseconds each here), and no state of the module's own. The register
// state the OS saves is read from XCR0 at each choice; XGETBV does not
// trap.
#include "engine/form_of_g.h"

#include <cstdint>

namespace {

#if defined(__x86_64__) || defined(__i386__)

// XCR0. Only read where the runtime found AVX usable, which it decides only
// where the OS enabled XSAVE (XGETBV faults otherwise).
uint64_t os_saved_state() noexcept {
  if (!__builtin_cpu_supports("avx")) return 0;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

VectorForms cpu_forms() noexcept {
  const CpuFeatures cpu{.avx2 = __builtin_cpu_supports("avx2") != 0,
                        .avx512f = __builtin_cpu_supports("avx512f") != 0};
  return forms_that_run(cpu, os_saved_state());
}

#else

VectorForms cpu_forms() noexcept { return VectorForms{.avx2 = false, .avx512 = false}; }

#endif

}  // namespace

// The CPU's feature bits alone do not do: without the OS saving a vector
// register file, another thread's values would land in ours. XCR0 bits 1
// and 2 are the SSE and the upper 256-bit state; 5, 6 and 7 the mask
// registers and the upper halves of zmm0-15 and the whole of zmm16-31.
VectorForms forms_that_run(CpuFeatures cpu, uint64_t xcr0) noexcept {
  constexpr uint64_t ymm_state = 0x6;
  constexpr uint64_t zmm_state = 0xe0;
  const bool ymm_saved = (xcr0 & ymm_state) == ymm_state;
  const bool zmm_saved = ymm_saved && (xcr0 & zmm_state) == zmm_state;
  return VectorForms{.avx2 = cpu.avx2 && ymm_saved,
                     .avx512 = cpu.avx512f && zmm_saved};
}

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
