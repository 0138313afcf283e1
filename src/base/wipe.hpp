// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Overwriting buffers that held biometric data in clear (unscrambled
// templates) before they are freed or go out of scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fv {

// Zeroes length bytes.  The empty assembly statement that reads the buffer
// and clobbers memory keeps the compiler from dropping the stores as dead.
inline void wipe(std::uint8_t *data, std::size_t length) {
  std::memset(data, 0, length);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace fv
