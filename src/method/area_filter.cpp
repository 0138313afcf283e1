// Connected-component area filter on 0/1 byte maps: 8-connected labelling with
// an explicit FIFO queue, removal of small components, optional complement.
#include "method/area_filter.hpp"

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

bool bwlabel_arear_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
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
