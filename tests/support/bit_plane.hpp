// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Binary byte planes drawn as text for the map tests: one string per row,
// '#' a set cell (1), '.' a clear one (0), digits 2..9 cells of that value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.hpp"

namespace fv_test {

struct BitPlane {
  explicit BitPlane(const std::vector<std::string> &text)
      : rows(static_cast<std::int32_t>(text.size())),
        cols(text.empty() ? 0 : static_cast<std::int32_t>(text[0].size())),
        plane(rows, cols) {
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < cols; ++c) {
        const char ch = text[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        plane[r][c] = ch == '#'                  ? 1
                      : (ch >= '0' && ch <= '9') ? static_cast<std::uint8_t>(ch - '0')
                                                 : 0;
      }
  }
  // An all-clear (or all-`value`) plane of rows x cols.
  BitPlane(std::int32_t r, std::int32_t c, std::uint8_t value = 0) : rows(r), cols(c), plane(r, c) {
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) plane[i][j] = value;
  }

  // Sets the rectangle of h rows x w columns whose top-left cell is (r, c).
  void fill(std::int32_t r, std::int32_t c, std::int32_t h, std::int32_t w, std::uint8_t v = 1) {
    for (std::int32_t i = r; i < r + h; ++i)
      for (std::int32_t j = c; j < c + w; ++j) plane[i][j] = v;
  }

  std::vector<std::string> text() const {
    std::vector<std::string> out;
    for (std::int32_t r = 0; r < rows; ++r) {
      std::string line;
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::uint8_t v = plane[r][c];
        line += v == 0 ? '.' : v == 1 ? '#' : v < 10 ? static_cast<char>('0' + v) : '?';
      }
      out.push_back(line);
    }
    return out;
  }

  std::int32_t count_set() const {
    std::int32_t n = 0;
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < cols; ++c) n += plane[r][c] == 1 ? 1 : 0;
    return n;
  }

  std::uint8_t **get() const { return plane.get(); }

  std::int32_t rows;
  std::int32_t cols;
  fv::Matrix<std::uint8_t> plane;
};

}  // namespace fv_test
