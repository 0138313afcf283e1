// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// my_LoadImage on any file.
//
// The input is the whole file.  The loader fills the caller's rows, so the
// harness reads the width and height from the header as a host would and
// allocates exactly that many rows of exactly that many bytes; headers that
// announce more than 1024 x 1024 pixels are skipped (the host would refuse
// them before allocating).  For an input whose last byte is odd the rows
// are made one row and one column smaller than the header says, and the
// record's width and height are set to that size: the loader must then
// refuse the file rather than write past the rows.  Otherwise the record's
// fields are left unset (negative), which bounds nothing.
//
// Checked: the result is 0 or -1; -1 leaves the record and every row byte
// as they were; a file that is not an 8-bit BMP gives 0 and the same; a file
// larger than the record's width or height gives -1; a loaded file gives the
// header's width and height, channels 1, and the rows hold the file's pixel
// bytes, bottom row first, taken right after the palette.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"

namespace {

constexpr std::int64_t kMaxSide = 1024;
constexpr std::int64_t kMaxPixels = 1024 * 1024;
constexpr std::size_t kPixelOffset = 1078;
constexpr std::uint8_t kCanary = 0xC3;

std::int32_t field(const std::uint8_t *p) {
  const std::uint32_t u =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  std::int32_t s;
  std::memcpy(&s, &u, sizeof s);
  return s;
}

// The file lives in memory: one anonymous file per process, rewritten for
// every input and named through /proc.
int file_descriptor() {
  static const int fd = memfd_create("fv_fuzz_bmp", 0);
  if (fd < 0) std::abort();
  return fd;
}

void write_file(const std::uint8_t *data, std::size_t size) {
  const int fd = file_descriptor();
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Rows as a host would size them: from the header when there is one.
  std::int32_t width = 0, height = 0;
  if (size >= 26) {
    width = field(data + 18);
    height = field(data + 22);
  }
  const std::int64_t w = width > 0 ? width : 0;
  const std::int64_t h = height > 0 ? height : 0;
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return -1;  // not kept in the corpus

  write_file(data, size);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_descriptor());

  // Rows one smaller each way than the header announces, and the record's
  // fields saying so; or rows as announced and the fields unset.
  const bool bounded = size > 0 && (data[size - 1] & 1) != 0 && w > 0 && h > 0;
  const std::int64_t row_bytes = bounded ? w - 1 : w;
  const std::int64_t row_count = bounded ? h - 1 : h;
  const std::int32_t entry_width = bounded ? static_cast<std::int32_t>(row_bytes) : -7;
  const std::int32_t entry_height = bounded ? static_cast<std::int32_t>(row_count) : -9;

  std::vector<fv_fuzz::Block *> rows;
  for (std::int64_t r = 0; r < row_count; ++r) {
    rows.push_back(new fv_fuzz::Block(static_cast<std::size_t>(row_bytes)));
    std::memset(rows.back()->get(), kCanary, static_cast<std::size_t>(row_bytes));
  }
  std::vector<std::uint8_t *> row_pointers;
  for (fv_fuzz::Block *row : rows) row_pointers.push_back(row->get());
  row_pointers.push_back(nullptr);  // an address even for no rows

  GreyImage image;
  image.width = entry_width;
  image.height = entry_height;
  image.channels = 3;
  image.rows = row_pointers.data();

  const std::int32_t result = my_LoadImage(&image, path);
  FV_FUZZ_CHECK(result == 0 || result == -1);

  const bool is_bmp8 = size >= 30 && data[0] == 'B' && data[1] == 'M' && data[28] == 8 &&
                       data[29] == 0 && size >= 54;
  const bool unchanged_record = image.width == entry_width && image.height == entry_height &&
                                image.channels == 3 && image.rows == row_pointers.data();
  // A bounded record is smaller than the header in both directions.
  if (bounded && is_bmp8) FV_FUZZ_CHECK(result == -1);
  if (result == -1 || !is_bmp8) {
    FV_FUZZ_CHECK(unchanged_record);
    for (fv_fuzz::Block *row : rows)
      for (std::size_t c = 0; c < row->size(); ++c) FV_FUZZ_CHECK(row->get()[c] == kCanary);
  } else {
    FV_FUZZ_CHECK(image.width == width && image.height == height && image.channels == 1);
    const std::size_t stride = (static_cast<std::size_t>(w) + 3) & ~std::size_t{3};
    FV_FUZZ_CHECK(size >= kPixelOffset + stride * static_cast<std::size_t>(h));
    for (std::int64_t k = 0; k < h; ++k) {
      const std::uint8_t *file_row = data + kPixelOffset + static_cast<std::size_t>(k) * stride;
      FV_FUZZ_CHECK(std::memcmp(rows[static_cast<std::size_t>(h - 1 - k)]->get(), file_row,
                                static_cast<std::size_t>(w)) == 0);
    }
  }
  for (fv_fuzz::Block *row : rows) delete row;
  return 0;
}
