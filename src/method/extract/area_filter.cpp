// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Connected-component area filter on 0/1 byte maps: 8-connected labelling with
// an explicit FIFO queue, removal of small components, optional complement.
#include "method/extract/area_filter.hpp"

#include <cstddef>
#include <cstdint>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

namespace {

struct Cell {
  std::int32_t row;
  std::int32_t col;
};

// rows x cols cells of elem bytes each, when that many bytes can be addressed.
bool cell_count(std::int32_t rows, std::int32_t cols, std::size_t elem, std::size_t *n) {
  const std::uint64_t cells = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
  if (cells > SIZE_MAX / elem) return false;
  *n = static_cast<std::size_t>(cells);
  return true;
}

}  // namespace

bool bwlabel_num(const std::uint8_t *const *map, std::int32_t *const *labels, std::int32_t rows,
                 std::int32_t cols, std::int32_t *count) {
  if (rows <= 0 || cols <= 0) {
    *count = 1;
    return true;
  }
  std::size_t cells = 0;
  if (!cell_count(rows, cols, sizeof(Cell), &cells)) return false;
  // Every cell is labelled when it enters the queue, so it enters at most
  // once and rows x cols entries always suffice; no recursion, whatever the
  // component's shape.
  Buffer<Cell> queue(cells);
  if (!queue.ok()) return false;

  std::int32_t next_label = 1;
  for (std::int32_t c = 0; c < cols; ++c) {
    for (std::int32_t r = 0; r < rows; ++r) {
      if (map[r][c] != 1 || labels[r][c] != 0) continue;
      labels[r][c] = next_label;
      std::size_t head = 0;
      std::size_t tail = 0;
      queue[tail++] = Cell{r, c};
      while (head < tail) {
        const Cell cell = queue[head++];
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
          const std::int32_t y = cell.row + dy;
          if (y < 0 || y >= rows) continue;
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t x = cell.col + dx;
            if ((dy == 0 && dx == 0) || x < 0 || x >= cols) continue;
            if (map[y][x] != 1 || labels[y][x] != 0) continue;
            labels[y][x] = next_label;
            queue[tail++] = Cell{y, x};
          }
        }
      }
      ++next_label;
    }
  }
  *count = next_label;
  return true;
}

bool bwlabel_arear_filter_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
                                    std::int32_t min_area, std::int32_t complement) {
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::int32_t> labels(rows, cols);
  if (!labels.ok()) return false;
  std::int32_t count = 0;
  if (!bwlabel_num(map, labels.get(), rows, cols, &count)) return false;

  // Areas of labels 1 .. count (the last label has no cell), in one pass.
  Buffer<std::uint32_t> area(static_cast<std::size_t>(count) + 1);
  if (!area.ok()) return false;
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      if (labels[i][j] > 0) ++area[static_cast<std::size_t>(labels[i][j])];

  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int32_t label = labels[i][j];
      if (label > 0 && static_cast<std::int64_t>(area[static_cast<std::size_t>(label)]) < min_area)
        map[i][j] = 0;
    }
  }
  if (complement != 0)
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) map[i][j] = map[i][j] == 0 ? 1 : 0;
  return true;
}

// Which cells go depends only on each component's area, not on its label:
// the fast form walks every component once on a zero-framed copy (no edge
// tests, flat indices), counts its cells as it goes and clears it at once
// when it is too small.  Clearing a finished component cannot join or split
// another, so the scan order does not matter either.
bool bwlabel_arear_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
                          std::int32_t min_area, std::int32_t complement) {
  if (rows <= 0 || cols <= 0) return true;
  const std::uint64_t wide = static_cast<std::uint64_t>(cols) + 2;
  const std::uint64_t framed = (static_cast<std::uint64_t>(rows) + 2) * wide;
  std::size_t cells = 0;
  if (!cell_count(rows, cols, sizeof(std::uint32_t), &cells) || framed > UINT32_MAX)
    return bwlabel_arear_filter_reference(map, rows, cols, min_area, complement);
  const std::uint32_t w = static_cast<std::uint32_t>(wide);
  // open[k] = 1 for a cell equal to 1 that no walk has reached yet.
  Buffer<std::uint8_t> open(static_cast<std::size_t>(framed));
  Buffer<std::uint32_t> queue(cells);
  if (!open.ok() || !queue.ok()) return false;
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint8_t *o = open.get() + (static_cast<std::size_t>(i) + 1) * w + 1;
    for (std::int32_t j = 0; j < cols; ++j) o[j] = map[i][j] == 1 ? 1 : 0;
  }
  const std::uint32_t offsets[8] = {0u - w - 1, 0u - w, 0u - w + 1, 0u - 1, 1u, w - 1, w, w + 1};
  std::uint8_t *grid = open.get();
  std::uint32_t *q = queue.get();
  for (std::uint32_t start = w + 1; start < static_cast<std::uint32_t>(framed) - w; ++start) {
    if (grid[start] == 0) continue;
    grid[start] = 0;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    q[tail++] = start;
    while (head < tail) {
      const std::uint32_t k = q[head++];
      for (const std::uint32_t d : offsets) {
        const std::uint32_t m = k + d;
        if (grid[m] != 0) {
          grid[m] = 0;
          q[tail++] = m;
        }
      }
    }
    if (static_cast<std::int64_t>(tail) < min_area)
      for (std::uint32_t t = 0; t < tail; ++t) map[q[t] / w - 1][q[t] % w - 1] = 0;
  }
  if (complement != 0) {
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) map[i][j] = map[i][j] == 0 ? 1 : 0;
  }
  return true;
}

}  // namespace fv

extern "C" {

void BwlabelArearFilter(uint8_t **map, int32_t rows, int32_t cols, int32_t minArea,
                        int32_t complement) {
  fv::bwlabel_arear_filter(map, rows, cols, minArea, complement);
}

void BwlabelNum(uint8_t **map, int32_t **labels, int32_t rows, int32_t cols, int32_t *count) {
  fv::bwlabel_num(map, labels, rows, cols, count);
}

}  // extern "C"
