#include "cli/image_io.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <fingervein/fingervein.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/common.hpp"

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

// The JPEG decoder trusts the symbol counts of a Huffman table (DHT
// segment) and overruns its tables when they add up to more than 256, so
// such files are refused before decoding.  Walks the marker segments of the
// whole file, skipping entropy-coded data after each start of scan; refuses
// what it cannot follow.
bool jpeg_huffman_tables_ok(const std::vector<uint8_t> &b) {
  const size_t n = b.size();
  size_t pos = jpeg_fill(b) + 1;  // after the start-of-image marker
  while (pos < n) {
    if (b[pos] != 0xFF) return false;
    while (pos < n && b[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= n) return true;
    const uint8_t marker = b[pos++];
    if (marker == 0xD9) return true;                                     // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (pos + 2 > n) return false;
    const size_t length = static_cast<size_t>(b[pos]) << 8 | b[pos + 1];
    if (length < 2 || pos + length > n) return false;
    if (marker == 0xC4) {
      size_t t = pos + 2;
      const size_t end = pos + length;
      while (t < end) {
        if (t + 17 > end) return false;
        size_t symbols = 0;
        for (size_t i = 1; i <= 16; ++i) symbols += b[t + i];
        if (symbols > 256 || t + 17 + symbols > end) return false;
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
      if (pos + 1 >= n) return true;  // truncated scan: the decoder copes
    }
  }
  return true;
}

// The PGM/PPM decoder reads the three header numbers (width, height,
// maximum value) into an int without a bound, so a number of ten digits or
// more overflows it.  Walks the header as the decoder does (white space and
// comment lines between the numbers) and refuses such a header; valid images
// never have a dimension or maximum above nine digits.
bool pnm_header_numbers_ok(const std::vector<uint8_t> &b) {
  const size_t n = b.size();
  size_t pos = 2;  // after "P5" / "P6"
  auto space = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (int field = 0; field < 3; ++field) {
    for (;;) {
      while (pos < n && space(b[pos])) ++pos;
      if (pos >= n || b[pos] != '#') break;
      while (pos < n && b[pos] != '\n' && b[pos] != '\r') ++pos;
    }
    size_t digits = 0;
    while (pos < n && b[pos] >= '0' && b[pos] <= '9') {
      ++pos;
      if (++digits > 9) return false;
    }
    if (digits == 0) return true;  // not a number: the decoder refuses it
  }
  return true;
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
  if (format == Format::kJpeg && !jpeg_huffman_tables_ok(bytes)) {
    why = "corrupt JPEG: bad Huffman table";
    return false;
  }
  if (format == Format::kPnm && !pnm_header_numbers_ok(bytes)) {
    why = "corrupt PGM/PPM: header number too long";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char *data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 1);
  if (data == nullptr) {
    const char *reason = stbi_failure_reason();
    why = reason != nullptr ? reason : "unknown format";
    return false;
  }
  if (w <= 0 || h <= 0) {
    stbi_image_free(data);
    why = "image without pixels";
    return false;
  }
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h));
  stbi_image_free(data);
  return true;
}

Grey load_grey(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path);
  Grey image;
  std::string why;
  if (!decode_grey(bytes, image, why))
    throw ToolError(path + ": not a readable image (" + why + ")");
  return image;
}

namespace {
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
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    if (SaveImage(tmp.c_str(), &g) == 0) throw ToolError(path + ": cannot create");
    bytes = read_file(tmp);
    std::remove(tmp.c_str());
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

void save_png_grey(const std::string &path, const Grey &image) {
  const std::vector<uint8_t> png = encode_png_grey(image);
  write_file_atomic(path, png.data(), png.size());
}

}  // namespace fvtool
