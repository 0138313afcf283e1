// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/image_io.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <fingervein/fingervein.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/common.hpp"
#include "cli/limits.hpp"

namespace fvtool {

namespace {

// The formats the tool reads.  Anything else is refused before decoding,
// so that the decoder's other readers (TGA, PSD, HDR, ...) never see input.
enum class Format { kPng, kJpeg, kBmp, kPnm, kUnknown };

// Leading 0xFF bytes that the JPEG decoder skips before its start marker.
size_t jpeg_fill(const std::vector<uint8_t> &b) {
  size_t i = 0;
  while (i < b.size() && b[i] == 0xFF) ++i;
  return i;
}

Format sniff(const std::vector<uint8_t> &b) {
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::equal(kPngMagic, kPngMagic + 8, b.begin())) return Format::kPng;
  const size_t fill = jpeg_fill(b);
  if (fill >= 1 && fill < b.size() && b[fill] == 0xD8) return Format::kJpeg;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Format::kBmp;
  if (b.size() >= 2 && b[0] == 'P' && (b[1] == '5' || b[1] == '6')) return Format::kPnm;
  return Format::kUnknown;
}

// What a walk over a JPEG file's marker segments found.
enum class JpegCheck { kOk, kBadHuffman, kBadMarker, kTruncated };

// The JPEG decoder trusts the symbol counts of a Huffman table (DHT
// segment) and overruns its tables when they add up to more than 256, so
// such files are refused before decoding.  The decoder also pads a scan cut
// short with zeros and returns an image whose lower part it never read, so
// a file must reach its end-of-image marker.  Walks the marker segments of
// the whole file, skipping entropy-coded data after each start of scan;
// refuses what it cannot follow.
JpegCheck check_jpeg(const std::vector<uint8_t> &b) {
  const size_t n = b.size();
  size_t pos = jpeg_fill(b) + 1;  // after the start-of-image marker
  while (pos < n) {
    if (b[pos] != 0xFF) return JpegCheck::kBadMarker;
    while (pos < n && b[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= n) return JpegCheck::kTruncated;
    const uint8_t marker = b[pos++];
    if (marker == 0xD9) return JpegCheck::kOk;                           // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (pos + 2 > n) return JpegCheck::kTruncated;
    const size_t length = static_cast<size_t>(b[pos]) << 8 | b[pos + 1];
    if (length < 2) return JpegCheck::kBadMarker;
    if (pos + length > n) return JpegCheck::kTruncated;
    if (marker == 0xC4) {
      size_t t = pos + 2;
      const size_t end = pos + length;
      while (t < end) {
        if (t + 17 > end) return JpegCheck::kBadHuffman;
        size_t symbols = 0;
        for (size_t i = 1; i <= 16; ++i) symbols += b[t + i];
        if (symbols > 256 || t + 17 + symbols > end) return JpegCheck::kBadHuffman;
        t += 17 + symbols;
      }
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: up to the next marker other than a stuffed
      // zero or a restart marker.
      while (pos + 1 < n && !(b[pos] == 0xFF && b[pos + 1] != 0x00 && b[pos + 1] != 0xFF &&
                              !(b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7)))
        ++pos;
      if (pos + 1 >= n) return JpegCheck::kTruncated;  // the scan runs to the end of the file
    }
  }
  return JpegCheck::kTruncated;
}

// True when a PNG file's chunks run whole up to its IEND chunk; the decoder
// stops with a bare "outofdata" (or decodes what it found) on a file cut
// short.
bool png_complete(const std::vector<uint8_t> &b) {
  const size_t n = b.size();
  size_t pos = 8;  // after the signature
  while (pos + 12 <= n) {
    const size_t length = static_cast<size_t>(b[pos]) << 24 |
                          static_cast<size_t>(b[pos + 1]) << 16 |
                          static_cast<size_t>(b[pos + 2]) << 8 | b[pos + 3];
    if (length > n - pos - 12) return false;
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(pos + 8), "IEND"))
      return true;
    pos += 12 + length;
  }
  return false;
}

// The header of a binary PGM (P5) or PPM (P6), walked as the decoder walks
// it: white space and comment lines between the three numbers (width,
// height, maximum value), exactly one white-space byte before the samples.
// The decoder reads each number into an int without a bound, so a number of
// ten digits or more is refused (valid images never need one).
struct PnmHeader {
  bool numbers_ok = true;
  uint64_t width = 0, height = 0, maxval = 0;
  int channels = 1;
  size_t data = 0;  // offset of the first sample
};

PnmHeader read_pnm_header(const std::vector<uint8_t> &b) {
  PnmHeader h;
  h.channels = b[1] == '6' ? 3 : 1;
  const size_t n = b.size();
  size_t pos = 2;  // after "P5" / "P6"
  auto space = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  uint64_t *field[3] = {&h.width, &h.height, &h.maxval};
  for (uint64_t *value : field) {
    for (;;) {
      while (pos < n && space(b[pos])) ++pos;
      if (pos >= n || b[pos] != '#') break;
      while (pos < n && b[pos] != '\n' && b[pos] != '\r') ++pos;
    }
    size_t digits = 0;
    while (pos < n && b[pos] >= '0' && b[pos] <= '9') {
      *value = *value * 10 + (b[pos] - '0');
      ++pos;
      if (++digits > 9) {
        h.numbers_ok = false;
        return h;
      }
    }
  }
  h.data = pos + 1;
  return h;
}

// Bytes from the start of a BMP file to the end of its pixel rows, as its
// headers announce them (rows padded to 4 bytes); 0 when the headers are too
// short or of a kind the decoder refuses anyway.
uint64_t bmp_announced_bytes(const std::vector<uint8_t> &b) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 26) return 0;
  const uint32_t offset = u32(10), header = u32(14);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0;
  if (header == 12) {
    width = u16(18);
    height = u16(20);
    bpp = u16(24);
  } else {
    if (b.size() < 30) return 0;
    width = static_cast<int32_t>(u32(18));
    height = static_cast<int32_t>(u32(22));
    bpp = u16(28);
  }
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  return static_cast<uint64_t>(offset) + stride * static_cast<uint64_t>(height);
}

// A PGM/PPM whose maximum value is neither 255 nor 65535: samples scaled to
// 0..255 (rounded), colour turned grey with the decoder's own weights.  The
// decoder would take such samples as they stand (a 10-bit capture nearly
// black, a 4-bit one black); a sample above the maximum is refused.
bool decode_pnm_scaled(const std::vector<uint8_t> &b, const PnmHeader &h, Grey &image,
                       std::string &why) {
  const size_t pixels = static_cast<size_t>(h.width * h.height);
  const size_t bytes = h.maxval > 255 ? 2 : 1;
  image.width = static_cast<int>(h.width);
  image.height = static_cast<int>(h.height);
  image.pixels.resize(pixels);
  const uint8_t *p = b.data() + h.data;
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t v[3] = {0, 0, 0};
    for (int c = 0; c < h.channels; ++c) {
      v[c] = bytes == 2 ? static_cast<uint32_t>(p[0] << 8 | p[1]) : p[0];
      p += bytes;
      if (v[c] > h.maxval) {
        why = "corrupt PGM/PPM: sample " + std::to_string(v[c]) + " above its maximum value " +
              std::to_string(h.maxval);
        return false;
      }
      v[c] = static_cast<uint32_t>((v[c] * 255u + h.maxval / 2) / h.maxval);
    }
    image.pixels[i] =
        static_cast<uint8_t>(h.channels == 1 ? v[0] : (v[0] * 77u + v[1] * 150u + v[2] * 29u) >> 8);
  }
  return true;
}

std::string dimensions(uint64_t w, uint64_t h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

}  // namespace

bool decode_grey(const std::vector<uint8_t> &bytes, Grey &image, std::string &why) {
  if (bytes.empty()) {
    why = "empty file";
    return false;
  }
  const Format format = sniff(bytes);
  if (format == Format::kUnknown) {
    why = "unsupported format (PNG, JPEG, BMP and binary PGM/PPM are read)";
    return false;
  }
  if (format == Format::kJpeg) {
    switch (check_jpeg(bytes)) {
      case JpegCheck::kOk:
        break;
      case JpegCheck::kBadHuffman:
        why = "corrupt JPEG: bad Huffman table";
        return false;
      case JpegCheck::kBadMarker:
        why = "corrupt JPEG: bad marker segment";
        return false;
      case JpegCheck::kTruncated:
        why = "truncated JPEG: the file ends before its end-of-image marker";
        return false;
    }
  }
  if (format == Format::kPng && !png_complete(bytes)) {
    why = "truncated PNG: the file ends before its IEND chunk";
    return false;
  }
  PnmHeader pnm;
  if (format == Format::kPnm) {
    pnm = read_pnm_header(bytes);
    if (!pnm.numbers_ok) {
      why = "corrupt PGM/PPM: header number too long";
      return false;
    }
  }
  // The size from the header, before any pixel is decoded: an image beyond
  // the limit never gets its pixel memory.
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) == 0) {
    const char *reason = stbi_failure_reason();
    why = std::string("not a readable image (") + (reason != nullptr ? reason : "unknown format") +
          ")";
    return false;
  }
  // A negative height in a BMP header is a valid top-down image (rows
  // stored from the top), which the decoder turns right side up.
  if (format == Format::kBmp && h < 0 && h > INT_MIN) h = -h;
  if (w <= 0 || h <= 0) {
    why = "image without pixels";
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (pixels > static_cast<uint64_t>(kMaxImagePixels)) {
    why = "image too large: " + dimensions(static_cast<uint64_t>(w), static_cast<uint64_t>(h)) +
          " (at most " + std::to_string(kMaxImagePixels) + " pixels)";
    return false;
  }
  // The decoders fill pixels a short file does not hold (with zeros or
  // whatever the stream then gives): the pixel data must be as long as the
  // header announces.
  uint64_t announced = 0;
  if (format == Format::kBmp) announced = bmp_announced_bytes(bytes);
  if (format == Format::kPnm) {
    if (pnm.maxval == 0) {
      why = "corrupt PGM/PPM: maximum value 0";
      return false;
    }
    announced =
        pnm.data + pixels * static_cast<uint64_t>(pnm.channels) * (pnm.maxval > 255 ? 2 : 1);
  }
  if (announced > bytes.size()) {
    why = std::string("truncated ") + (format == Format::kBmp ? "BMP" : "PGM/PPM") + ": " +
          std::to_string(bytes.size()) + " bytes where its header announces " +
          std::to_string(announced);
    return false;
  }
  if (format == Format::kPnm && pnm.maxval != 255 && pnm.maxval != 65535)
    return decode_pnm_scaled(bytes, pnm, image, why);

  unsigned char *data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 1);
  if (data == nullptr) {
    const char *reason = stbi_failure_reason();
    why = std::string("not a readable image (") + (reason != nullptr ? reason : "unknown format") +
          ")";
    return false;
  }
  if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) != pixels) {
    stbi_image_free(data);
    why = "not a readable image (its size changed while decoding)";
    return false;
  }
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + static_cast<size_t>(pixels));
  stbi_image_free(data);
  return true;
}

Grey load_grey(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path, kMaxImageFileBytes, "an image");
  Grey image;
  std::string why;
  if (!decode_grey(bytes, image, why)) throw ToolError(path + ": " + why);
  return image;
}

namespace {

// The file SaveImage writes, in memory: it is given an anonymous in-memory
// file by its /proc name, so that no temporary reaches the disk and a failed
// save leaves nothing behind.
std::vector<uint8_t> save_image_bytes(const GreyImage &g, const std::string &path) {
  const int fd = memfd_create("fingervein-bmp8", MFD_CLOEXEC);
  if (fd < 0) throw ToolError(path + ": cannot encode bmp8: " + std::strerror(errno));
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  std::vector<uint8_t> bytes;
  errno = 0;
  const bool saved = SaveImage(name.c_str(), &g) == 1;
  const int save_errno = errno;
  struct stat st {};
  if (saved && fstat(fd, &st) == 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes.size()) bytes.clear();
  }
  close(fd);
  if (bytes.empty())
    throw ToolError(path + ": bmp8 encoding failed" +
                    (!saved && save_errno != 0 ? std::string(": ") + std::strerror(save_errno)
                                               : std::string()));
  return bytes;
}

void append_bytes(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  const auto *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> encode_png_grey(const Grey &image) {
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(append_bytes, &png, image.width, image.height, 1, image.pixels.data(),
                             image.width) == 0)
    throw ToolError("PNG encoding failed");
  return png;
}

void save_grey(const std::string &path, const Grey &image, const std::string &format) {
  std::vector<uint8_t> bytes;
  int ok = 1;
  if (format == "png") {
    bytes = encode_png_grey(image);
  } else if (format == "bmp") {
    ok = stbi_write_bmp_to_func(append_bytes, &bytes, image.width, image.height, 1,
                                image.pixels.data());
  } else if (format == "bmp8") {
    // 8-bit grey BMP with a grey palette, written by the library itself.
    std::vector<uint8_t *> rows(static_cast<size_t>(image.height));
    std::vector<uint8_t> copy = image.pixels;
    for (int y = 0; y < image.height; ++y)
      rows[static_cast<size_t>(y)] = copy.data() + static_cast<size_t>(y) * image.width;
    GreyImage g{image.width, image.height, 1, rows.data()};
    bytes = save_image_bytes(g, path);
  } else if (format == "jpg") {
    ok = stbi_write_jpg_to_func(append_bytes, &bytes, image.width, image.height, 1,
                                image.pixels.data(), 95);
  } else if (format == "pgm") {
    const std::string head =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.assign(head.begin(), head.end());
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  } else {
    throw ToolError("unknown image format: " + format);
  }
  if (ok == 0) throw ToolError(path + ": " + format + " encoding failed");
  write_file_atomic(path, bytes.data(), bytes.size());
}

void save_png_grey(const std::string &path, const Grey &image, Naming naming) {
  const std::vector<uint8_t> png = encode_png_grey(image);
  write_file_atomic(path, png.data(), png.size(), Access::kShared, naming);
}

}  // namespace fvtool
