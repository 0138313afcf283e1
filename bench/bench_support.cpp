// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "bench_support.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "synth/synth.hpp"

namespace fvbench {

Quiet::Quiet() : saved_(dup(1)) {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}

Quiet::~Quiet() {
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
}

// The generator's faint variation, its defaults when the latest published
// figures were measured: a recalibration of the defaults leaves the
// inputs, and so the figures, as they were.
std::vector<std::uint8_t> image(int finger, int capture, int width, int height) {
  static const fvsynth::SynthParams model = fvsynth::variation("faint");
  return fvsynth::render_capture(7, finger, capture, width, height, model);
}

Template extract(int finger, int capture, int width, int height) {
  Quiet quiet;
  Template t{};
  const std::vector<std::uint8_t> img = image(finger, capture, width, height);
  VynorImgExtractFeature(img.data(), width, height, t.data());
  return t;
}

Template clear(const Template &t) {
  Template u{};
  XorEncryptDecrypt2(t.data(), u.data(), FV_TEMPLATE_SIZE, 2);
  return u;
}

std::vector<std::uint8_t> gallery(int n) {
  std::vector<std::uint8_t> records;
  {
    Quiet quiet;
    // Fusion refuses some fingers (their captures differ too much) and leaves
    // a zero record; a gallery of such records is not what a host stores, so
    // only accepted fusions are kept.
    for (int f = 0; records.size() < 8 * std::size_t{FV_RECORD_SIZE} && f < 64; ++f) {
      Template a = extract(f, 0), b = extract(f, 1), c = extract(f, 2);
      std::vector<std::uint8_t> record(FV_RECORD_SIZE);
      if (VynorFusionFeature(a.data(), b.data(), c.data(), record.data()) != 0) continue;
      records.insert(records.end(), record.begin(), record.end());
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(n) * FV_RECORD_SIZE);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i % 8) * FV_RECORD_SIZE;
    out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(k),
               records.begin() + static_cast<std::ptrdiff_t>(k + FV_RECORD_SIZE));
  }
  return out;
}

#ifdef FV_BENCH_HEAP

namespace {
// Bytes in live blocks and the largest value since the last reset.  Sizes are
// the usable sizes glibc reports, so a block counts the same when freed.
std::atomic<std::int64_t> g_current{0};
std::atomic<std::int64_t> g_peak{0};

void *track(void *p) {
  if (p != nullptr) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = g_current.fetch_add(size) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void untrack(void *p) {
  if (p != nullptr) g_current.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

bool heap_tracked() { return true; }
std::int64_t heap_current() { return g_current.load(); }
void detail::heap_reset_peak() { g_peak.store(g_current.load()); }
std::int64_t detail::heap_peak() { return g_peak.load(); }

#else

bool heap_tracked() { return false; }
std::int64_t heap_current() { return 0; }
void detail::heap_reset_peak() {}
std::int64_t detail::heap_peak() { return 0; }

#endif

}  // namespace fvbench

#ifdef FV_BENCH_HEAP

// The allocator entry points of the program, forwarding to glibc's own.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *p);

void *malloc(std::size_t size) noexcept { return fvbench::track(__libc_malloc(size)); }

void *calloc(std::size_t count, std::size_t size) noexcept {
  return fvbench::track(__libc_calloc(count, size));
}

void *realloc(void *p, std::size_t size) noexcept {
  // The old block is gone once realloc succeeds (or when size is 0).
  const std::int64_t old = p != nullptr ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0;
  void *q = __libc_realloc(p, size);
  if (q != nullptr || size == 0) {
    fvbench::g_current.fetch_sub(old);
    fvbench::track(q);
  }
  return q;
}

void free(void *p) noexcept {
  fvbench::untrack(p);
  __libc_free(p);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
  return fvbench::track(__libc_memalign(alignment, size));
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return fvbench::track(__libc_memalign(alignment, size));
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *p = fvbench::track(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

#endif
