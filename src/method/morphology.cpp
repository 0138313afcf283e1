// Binary clean-up of the VeinMap before labelling: widening of one-pixel runs
// along the row direction and a complemented 3x3 median (0/1 byte planes).
#include "method/morphology.hpp"

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

bool img_dilation(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows < 3 || cols < 3) return true;  // no interior: nothing is tested
  Matrix<std::uint8_t> mark(rows, cols);
  if (!mark.ok()) return false;
  // Every test reads the map as it was: marks go to a separate plane first.
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    const std::uint8_t *up = map[i - 1];
    const std::uint8_t *row = map[i];
    const std::uint8_t *down = map[i + 1];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      if (row[j] != 0 && up[j] != 0 && down[j] != 0 && row[j - 1] == 0 && row[j + 1] == 0) {
        mark[i][j - 1] = 1;
        mark[i][j + 1] = 1;
      }
    }
  }
  for (std::int32_t i = 1; i < rows - 1; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      if (mark[i][j] != 0) map[i][j] = 1;
  return true;
}

namespace {

// Flags of the horizontal triple centred on a cell: at least one, at least
// two, all three of its cells set.
constexpr std::uint8_t kAnySet = 1;
constexpr std::uint8_t kTwoSet = 2;
constexpr std::uint8_t kAllSet = 4;

// Complements every frame cell exactly once (0 becomes 1, anything else 0).
// On a map of one row or one column the opposite edges coincide; each cell is
// still complemented once, so the whole map leaves complemented.
void complement_frame(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  auto flip = [](std::uint8_t &v) { v = v == 0 ? 1 : 0; };
  for (std::int32_t j = 0; j < cols; ++j) flip(map[0][j]);
  if (rows > 1)
    for (std::int32_t j = 0; j < cols; ++j) flip(map[rows - 1][j]);
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    flip(map[i][0]);
    if (cols > 1) flip(map[i][cols - 1]);
  }
}

}  // namespace

bool median_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  if (rows < 3 || cols < 3) {
    // No interior: the whole map is frame.
    complement_frame(map, rows, cols);
    return true;
  }
  Matrix<std::uint8_t> flags(rows, cols);
  if (!flags.ok()) return false;
  // Row pass over the unchanged map; columns 0 and cols - 1 keep no flag.
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint8_t *row = map[i];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      const std::int32_t s = row[j - 1] + row[j] + row[j + 1];
      std::uint8_t f = 0;
      if (s == 1) f = kAnySet;
      if (s == 2) f = kAnySet | kTwoSet;
      if (s == 3) f = kAnySet | kTwoSet | kAllSet;
      flags[i][j] = f;
    }
  }
  // Column pass: min of the row maxima, median of the row medians and max of
  // the row minima; two or three votes mean the 3x3 median is 1.
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    const std::uint8_t *up = flags[i - 1];
    const std::uint8_t *mid = flags[i];
    const std::uint8_t *down = flags[i + 1];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      const auto count = [&](std::uint8_t bit) {
        return ((up[j] & bit) != 0) + ((mid[j] & bit) != 0) + ((down[j] & bit) != 0);
      };
      const std::int32_t votes =
          (count(kAnySet) == 3) + (count(kTwoSet) >= 2) + (count(kAllSet) >= 1);
      map[i][j] = votes >= 2 ? 0 : 1;
    }
  }
  complement_frame(map, rows, cols);
  return true;
}

}  // namespace fv

extern "C" {

void ImgDilation(uint8_t **map, int32_t rows, int32_t cols) { fv::img_dilation(map, rows, cols); }

void MedianFilter(uint8_t **map, int32_t rows, int32_t cols) { fv::median_filter(map, rows, cols); }

}  // extern "C"
