// Which form of G a computation uses: AVX2 where the CPU has it (x86
// only), else the portable one. Tests ask for the portable one to check it too.
#pragma once

#include "engine/compress.h"

enum class FillVariant {
  fastest,   // AVX2 when the CPU (and the kernel) support it
  portable,  // always the portable code
};

// True when this CPU can run compress_avx2; always false off x86.
bool cpu_has_avx2() noexcept;

CompressFunction compress_function(FillVariant variant) noexcept;
