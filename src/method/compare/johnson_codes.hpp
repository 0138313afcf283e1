// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// 4-bit Johnson codes of the direction codes, for the NEON comparison
// kernels: the number of bits in which the codes of x and y differ is the
// circular difference of x and y.
#pragma once

#include <cstdint>

namespace fv {

// 0 0000, 1 0001, 2 0011, 3 0111, 4 1111, 5 1110, 6 1100, 7 1000: going round
// the circle sets the bits one by one, then clears them one by one, so
// codes k apart either way differ in k bits, and codes 4 apart in all four.
// Two codes per byte, XORed with another such byte, give the sum of two code
// differences as the byte's population count.
inline constexpr std::uint8_t kJohnsonCodes[8] = {0x0, 0x1, 0x3, 0x7, 0xF, 0xE, 0xC, 0x8};

}  // namespace fv
