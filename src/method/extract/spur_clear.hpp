// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Spur clearing of a one-pixel vein skeleton (0/1 byte plane) on a copy with
// a one-pixel zero frame, and its two building blocks.
#pragma once

#include <cstdint>

namespace fv {

// A traced branch holds the end point and at most this many further pixels;
// larger spur lengths are clamped to it.
constexpr std::int32_t kMaxSpurLength = 24;

// 1 when the set neighbours of the pixel (row stride `stride` in a bordered
// buffer) form exactly three separate runs around it, else 0.
std::uint32_t is_fork(const std::uint8_t *pixel, std::int32_t stride);

// The single neighbour equal to 1 other than `previous`: stored in *next with
// result 0; with none or several, *next = nullptr and result 1.
std::int32_t get_next(std::uint8_t *pixel, const std::uint8_t *previous, std::uint8_t **next,
                      std::int32_t stride);

// Clears isolated pixels, branches from an end point to a junction shorter
// than spur_length, and free-standing pieces shorter than spur_length, in
// place.  Returns false, leaving the map unchanged, when the bordered copy
// cannot be allocated.
bool thin_clear(std::uint8_t *const *map, std::int32_t spur_length, std::int32_t rows,
                std::int32_t cols);

// The same result, with the bordered copy made by zero-frame border extension.
bool fp_thin_clear2(std::uint8_t *const *map, std::int32_t spur_length, std::int32_t rows,
                    std::int32_t cols);

}  // namespace fv
