// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// 8-bit grey BMP files: loading a file into a caller's image record and saving
// a record as an uncompressed bottom-up bitmap with a 256-entry grey palette.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kHeaderBytes = 54;  // file header + 40-byte information header
constexpr std::size_t kPaletteBytes = 1024;
constexpr std::uint32_t kPixelOffset = 1078;  // headers + palette
// The largest pixel block whose file size still fits the 32-bit size field.
constexpr std::uint64_t kMaxPixelBytes = 0xFFFFFFFFull - kPixelOffset;

std::uint32_t get_u16(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
std::uint32_t get_u32(const std::uint8_t *p) { return get_u16(p) | (get_u16(p + 2) << 16); }
void put_u16(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFFu);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFFu);
}
void put_u32(std::uint8_t *p, std::uint32_t v) {
  put_u16(p, v & 0xFFFFu);
  put_u16(p + 2, v >> 16);
}

bool read_exact(std::FILE *f, std::uint8_t *buf, std::size_t n) {
  return std::fread(buf, 1, n, f) == n;
}

// Bytes from the read position to the end of a seekable file; the largest
// value when the stream cannot tell (the reads then find a short file).
std::uint64_t bytes_left(std::FILE *f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return UINT64_MAX;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return 0;
  return end >= here ? static_cast<std::uint64_t>(end - here) : UINT64_MAX;
}

// The result of closing: 0 when the stream closed cleanly, EOF (-1) otherwise.
std::int32_t close_result(std::FILE *f) { return std::fclose(f) == 0 ? 0 : -1; }

// The result of SaveImage: 1 when every write succeeded and the file closed
// cleanly (buffered bytes reach the file only at the close), 0 otherwise.
std::int32_t saved(std::FILE *f, bool written) {
  const bool closed = std::fclose(f) == 0;
  return written && closed ? 1 : 0;
}

// Closes a file that failed to load and reports the failure.
std::int32_t fail(std::FILE *f) {
  std::fclose(f);
  return -1;
}

// Row length in the file: width bytes rounded up to a multiple of 4.
std::uint64_t stride_of(std::uint32_t width) {
  return (static_cast<std::uint64_t>(width) + 3u) & ~3ull;
}

}  // namespace

// Loads an 8-bit BMP into the caller's record.  The rows must already hold
// the file's height rows of width bytes each; the loader allocates no rows of
// its own.  A positive width or height in the record on entry is taken as
// the size its rows were made for: a file whose image is wider or higher is
// refused (-1, record and rows unchanged), since its rows would run past the
// caller's.  A width or height of 0 or less on entry bounds nothing.  The pixel rows are taken
// right after the 1024-byte palette, whatever the data-offset field says, and the palette itself is
// ignored: pixel bytes are grey values as they stand.
//
// Failures leave the record and its rows exactly as they were and return -1:
//  - a path that cannot be opened (the caller's process goes on and its
//    record stays allocated);
//  - a file shorter than its headers announce: the whole pixel block,
//    padding included, is read into a working block before any pixel row is
//    written;
//  - a negative width, or a pixel block too large for a BMP size field
//    (more than 2^32 - 1079 bytes), which no reader could store safely;
//  - no memory for the working block.
// A file that does not start with "BM" or whose pixels are not 8-bit is not a
// failure: the record is left unchanged and the result is that of closing.
// A height of 0 or less describes no pixel rows: width, height and channels
// are set from the header and no row is written.
std::int32_t load_image(GreyImage *image, const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return -1;

  std::uint8_t header[kHeaderBytes];
  if (!read_exact(f, header, 2)) return fail(f);
  if (header[0] != 'B' || header[1] != 'M') return close_result(f);
  if (!read_exact(f, header + 2, kHeaderBytes - 2)) return fail(f);
  if (get_u16(header + 28) != 8u) return close_result(f);

  const std::int32_t width = as_s32(get_u32(header + 18));
  const std::int32_t height = as_s32(get_u32(header + 22));
  if (width < 0) return fail(f);
  const std::uint64_t stride = stride_of(static_cast<std::uint32_t>(width));
  const std::uint64_t pixel_bytes = height > 0 ? stride * static_cast<std::uint32_t>(height) : 0;
  if (pixel_bytes > kMaxPixelBytes) return fail(f);
  if ((image->width > 0 && width > image->width) || (image->height > 0 && height > image->height))
    return fail(f);

  std::uint8_t palette[kPaletteBytes];
  if (!read_exact(f, palette, kPaletteBytes)) return fail(f);

  const std::size_t n = static_cast<std::size_t>(pixel_bytes);
  // A small file announcing a huge image is refused before the working block
  // is allocated: where the stream can tell its length, fewer bytes than the
  // pixel block are a short file.
  if (bytes_left(f) < pixel_bytes) return fail(f);
  Buffer<std::uint8_t> pixels(n);
  if (!pixels.ok()) return fail(f);
  if (!read_exact(f, pixels.get(), n)) return fail(f);

  image->width = width;
  image->height = height;
  image->channels = 1;
  // File row k is image row height - 1 - k (bottom-up storage).
  for (std::int32_t k = 0; k < height; ++k)
    std::memcpy(image->rows[height - 1 - k], pixels.get() + static_cast<std::size_t>(k) * stride,
                static_cast<std::size_t>(width));
  return close_result(f);
}

// Saves a record as an 8-bit BMP; 1 when the whole file was written and
// closed, 0 when it cannot be opened or a write or the close fails (a full
// disk, a file size limit): a caller never takes a short file for a saved
// image.  A record whose channels is not 1 leaves just the signature "BM" in
// the file.  A negative width or height is written as it stands in
// the header but describes no pixels: no row bytes are written and the size
// fields count none.
std::int32_t save_image(const char *path, const GreyImage *image) {
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return 0;

  std::uint8_t header[kHeaderBytes] = {};
  header[0] = 'B';
  header[1] = 'M';
  bool written = std::fwrite(header, 1, 2, f) == 2;
  if (image->channels != 1) return saved(f, written);

  const std::int32_t width = image->width;
  const std::int32_t height = image->height;
  const std::uint32_t row_pixels = width > 0 ? static_cast<std::uint32_t>(width) : 0u;
  const std::uint32_t row_count = height > 0 ? static_cast<std::uint32_t>(height) : 0u;
  const std::uint64_t stride = stride_of(row_pixels);
  // The size fields are 32 bits wide; they keep the low 32 bits of the count.
  const std::uint32_t image_bytes = static_cast<std::uint32_t>(stride * row_count);

  put_u32(header + 2, kPixelOffset + image_bytes);
  put_u32(header + 10, kPixelOffset);
  put_u32(header + kFileHeaderBytes, 40);
  put_u32(header + 18, as_u32(width));
  put_u32(header + 22, as_u32(height));
  put_u16(header + 26, 1);  // planes
  put_u16(header + 28, 8);  // bits per pixel
  put_u32(header + 34, image_bytes);
  put_u32(header + 46, 256);  // colours used
  put_u32(header + 50, 256);  // important colours
  written = written && std::fwrite(header + 2, 1, kHeaderBytes - 2, f) == kHeaderBytes - 2;

  // Grey ramp: entry i is blue = green = red = i, reserved 0.
  std::uint8_t palette[kPaletteBytes];
  for (std::uint32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    palette[4 * i] = v;
    palette[4 * i + 1] = v;
    palette[4 * i + 2] = v;
    palette[4 * i + 3] = 0;
  }
  written = written && std::fwrite(palette, 1, kPaletteBytes, f) == kPaletteBytes;

  // Bottom row first, each row padded with zeros to the stride.
  const std::uint8_t zeros[3] = {0, 0, 0};
  const auto pad = static_cast<std::size_t>(stride - row_pixels);
  for (std::uint32_t k = row_count; k > 0 && written; --k) {
    written = std::fwrite(image->rows[k - 1], 1, row_pixels, f) == row_pixels &&
              std::fwrite(zeros, 1, pad, f) == pad;
  }
  return saved(f, written);
}

}  // namespace fv

extern "C" {

int32_t my_LoadImage(GreyImage *image, const char *path) { return fv::load_image(image, path); }

int32_t SaveImage(const char *path, const GreyImage *image) { return fv::save_image(path, image); }

}  // extern "C"
