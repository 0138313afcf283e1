// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Raw data files: a byte buffer written to a file exactly as it stands (no
// header, no text encoding) and read back.  Nothing in the library calls them.
#include <cstdint>
#include <cstdio>

#include "base/diagnostics.hpp"
#include "fingervein/fingervein.h"

namespace fv {
namespace {

// The result of closing: 0 when the stream closed cleanly, EOF (-1) otherwise.
std::int32_t close_result(std::FILE *f) { return std::fclose(f) == 0 ? 0 : -1; }

}  // namespace

// An unopenable path prints the failure line, touches no file and no buffer
// and reports -1, the same value as a failed close, so that a caller never
// takes it for success.
std::int32_t write_data_hex(const std::uint8_t *data, std::int32_t count, const char *path) {
  std::FILE *f = std::fopen(path, "wb+");
  if (f == nullptr) {
    Diagnostics::current().line("file open Fail!");
    return -1;
  }
  // One byte per write call, in order; a count of 0 or less leaves the file
  // created (or truncated) and empty.
  for (std::int32_t i = 0; i < count; ++i) static_cast<void>(std::fwrite(data + i, 1, 1, f));
  return close_result(f);
}

std::int32_t read_data_hex(std::uint8_t *data, std::uint32_t count, const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) {
    Diagnostics::current().line("file open Fail!");
    return -1;
  }
  // A single read request; a shorter file fills only its own length and the
  // rest of the buffer keeps its content.  A path that opens but cannot be
  // read (a directory, an I/O error) reports -1 like one that cannot be
  // opened: the caller must not take its untouched buffer for the file.
  bool failed = false;
  if (count > 0) {
    // The count read says nothing that ferror does not: a short read is no
    // failure.  (Kept in a variable: a cast to void does not quiet the
    // unused-result warning of a fortified C library.)
    const std::size_t read = std::fread(data, 1, count, f);
    static_cast<void>(read);
    failed = std::ferror(f) != 0;
  }
  const std::int32_t closed = close_result(f);
  return failed ? -1 : closed;
}

}  // namespace fv

extern "C" {

int32_t WriteDataHex(const uint8_t *data, int32_t count, const char *path) {
  return fv::write_data_hex(data, count, path);
}

int32_t ReadDataHex(uint8_t *data, uint32_t count, const char *path) {
  return fv::read_data_hex(data, count, path);
}

}  // extern "C"
