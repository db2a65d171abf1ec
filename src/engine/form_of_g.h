// SPDX-License-Identifier: BSD-3-Clause
// Which form of G a computation uses: the fastest this CPU and its OS can
// run, or one named form, which tests ask for to check each of them.
#pragma once

#include <cstdint>

#include "engine/compress.h"

enum class FormOfG {
  fastest,   // AVX-512 if it can run here, else AVX2 if it can, else portable
  portable,  // always the portable code
  avx2,      // needs AVX2, and an OS that saves the 256-bit registers
  avx512,    // needs AVX-512F, and an OS that saves the 512-bit registers
};

// What the choice reads: two of the CPU's feature bits, and XCR0, the
// register state its OS saves on a context switch (0 where the OS has not
// enabled XSAVE).
struct CpuFeatures {
  bool avx2;
  bool avx512f;
};
struct VectorForms {
  bool avx2;
  bool avx512;
};
// The vector forms such a CPU and OS run.
VectorForms forms_that_run(CpuFeatures cpu, uint64_t xcr0) noexcept;

// True when this CPU and its OS can run the form (always for fastest and
// portable).
bool cpu_runs(FormOfG form) noexcept;

// The named form that fastest stands for on this CPU.
FormOfG fastest_form() noexcept;

// "fastest", "portable", "avx2" or "avx512".
const char *form_name(FormOfG form) noexcept;

// G in the form asked for. A form the CPU cannot run is never handed out:
// asking for one gives fastest_form()'s G instead.
CompressFunction compress_function(FormOfG form) noexcept;
