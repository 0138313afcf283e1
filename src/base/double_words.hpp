// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Conversion of unsigned 64-bit integers to doubles on a core without such
// an instruction.
#pragma once

#include <cstdint>

namespace fv {

// The double nearest v (ties to even), as static_cast<double>(v).  A 64-bit
// target converts in one instruction; a 32-bit core (the ARM target) has no
// instruction for it and calls its runtime library, so there v goes through
// its two words: the high word times 2^32 is exact, and adding the low word
// rounds once, to the same double.
[[gnu::always_inline]] inline double u64_to_double(std::uint64_t v) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<double>(v);
#else
  return static_cast<double>(static_cast<std::uint32_t>(v >> 32)) * 4294967296.0 +
         static_cast<double>(static_cast<std::uint32_t>(v));
#endif
}

}  // namespace fv
