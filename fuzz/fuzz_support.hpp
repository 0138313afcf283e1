// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Shared pieces of the fuzz harnesses: a reader that takes fields from the
// fuzzer's bytes, heap buffers of exact size (so that AddressSanitizer sees
// any access one byte past them), templates built from the input, and a
// check that turns a broken promise of the interface into a crash the fuzzer
// reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fingervein/fingervein.h"

namespace fv_fuzz {

// A broken promise of the interface: report it and crash, so that libFuzzer
// saves the input.
#define FV_FUZZ_CHECK(cond)                                                         \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// The library prints diagnostic lines on every call; the fuzzer's own
// output goes to standard error, so standard output is thrown away.
inline void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Takes fields from the front of the input; past its end every field is 0.
class Reader {
 public:
  Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  std::int32_t s32() {
    const std::uint32_t u = u32();
    std::int32_t s;
    std::memcpy(&s, &u, sizeof s);
    return s;
  }

  // The bytes not read yet.
  const std::uint8_t *rest() const { return data_ + pos_; }
  std::size_t remaining() const { return size_ - pos_; }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A heap block of exactly n bytes (at least one, so that it has an
// address), released on destruction.
class Block {
 public:
  explicit Block(std::size_t n)
      : size_(n), data_(static_cast<std::uint8_t *>(std::malloc(n ? n : 1))) {
    if (data_ == nullptr) std::abort();
  }
  ~Block() { std::free(data_); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  std::uint8_t *get() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::uint8_t *data_;
};

constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;
constexpr std::size_t kRecord = FV_RECORD_SIZE;

// The clear templates of the input: whole 5776-byte pieces of the rest of
// the input, the last one padded with zeros.  Template k of a harness is
// piece k modulo their number, so that a short input still fills any number
// of templates and repeats of one capture reach the deeper comparison
// stages.  With no bytes left every template is all zero.
class ClearTemplates {
 public:
  explicit ClearTemplates(const Reader &r) : data_(r.rest()), size_(r.remaining()) {}

  std::size_t pieces() const { return (size_ + kTemplate - 1) / kTemplate; }

  // Copies clear template k to out (5776 bytes).
  void copy(std::size_t k, std::uint8_t *out) const {
    std::memset(out, 0, kTemplate);
    if (size_ == 0) return;
    const std::size_t first = (k % pieces()) * kTemplate;
    const std::size_t n = size_ - first < kTemplate ? size_ - first : kTemplate;
    std::memcpy(out, data_ + first, n);
  }

  // Copies template k to out as storage holds it: body scrambled.
  void copy_scrambled(std::size_t k, std::uint8_t *out) const {
    copy(k, out);
    XorEncryptDecrypt(out, static_cast<std::int32_t>(kTemplate), 2);
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
};

// An image of the input: a flag byte, then width and height as signed 16-bit
// values (0, negative and too-small sides stay as they are, sides above
// 1024 fold into 1..1024 so that runs stay quick), then the pixels, the rest
// of the input repeated over the image (zeros when nothing is left).  The
// block is exactly width x height bytes, so any read past it is caught.
struct FuzzImage {
  static constexpr std::int32_t kMaxSide = 1024;

  explicit FuzzImage(Reader &in)
      : flags(in.u8()), width(side(in.u16())), height(side(in.u16())), pixels(area(width, height)) {
    const std::size_t n = in.remaining();
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels.get()[k] = n > 0 ? in.rest()[k % n] : 0;
  }

  std::uint8_t flags;
  std::int32_t width;
  std::int32_t height;
  Block pixels;

 private:
  static std::int32_t side(std::uint16_t raw) {
    const std::int32_t v = static_cast<std::int16_t>(raw);
    return v > kMaxSide ? 1 + (v - 1) % kMaxSide : v;
  }
  static std::size_t area(std::int32_t w, std::int32_t h) {
    return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  }
};

}  // namespace fv_fuzz
