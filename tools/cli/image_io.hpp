// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Reading finger images (PNG, JPEG, BMP of 8 or 24 bits, binary PGM/PPM) as
// 8-bit grey, and writing grey images.
#ifndef FINGERVEIN_TOOLS_IMAGE_IO_HPP
#define FINGERVEIN_TOOLS_IMAGE_IO_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "cli/files.hpp"

namespace fvtool {

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // line after line
};

// Decodes an image file; colour is converted to grey.  Throws ToolError
// when the file is missing, not a regular file, larger than
// kMaxImageFileBytes or not an image decode_grey takes.
Grey load_grey(const std::string &path);
// Decodes image bytes already in memory; returns false when they are not an
// image (why receives the reason).  Refused before any pixel is decoded: an
// image of more than kMaxImagePixels (cli/limits.hpp) by its header, pixel
// data shorter than the header announces (BMP, PGM/PPM; a JPEG without its
// end-of-image marker), a PGM/PPM maximum value of 0.  PGM/PPM samples with a
// maximum value other than 255 or 65535 are scaled to 0..255.
bool decode_grey(const std::vector<uint8_t> &bytes, Grey &image, std::string &why);

// Writes an 8-bit grey PNG atomically (a derived name through no link).
void save_png_grey(const std::string &path, const Grey &image, Naming naming = Naming::kGiven);
// Writes an image atomically in the format named by format: "png", "bmp"
// (24-bit), "bmp8" (8-bit grey palette), "jpg" (quality 95) or "pgm"
// (binary, 8-bit).
void save_grey(const std::string &path, const Grey &image, const std::string &format);
// Encodes an 8-bit grey image as PNG bytes.
std::vector<uint8_t> encode_png_grey(const Grey &image);

}  // namespace fvtool

#endif
