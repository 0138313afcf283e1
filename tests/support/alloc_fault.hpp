// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Allocation-fault injection for tests: malloc and calloc of the test
// executable fail at a chosen call while armed, and the calls still live at
// the end of an armed run are counted, so that one loop can prove that every
// allocation failure of a function is survived without a leak.
//
// Exactly one source file of a test executable defines
// FV_ALLOC_FAULT_IMPLEMENTATION before including this header; the wrappers
// forward to the C library's own allocator.  Sanitizer builds replace the
// allocator themselves: there fault_injection_available() is false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FV_ALLOC_FAULT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define FV_ALLOC_FAULT_SANITIZED 1
#endif
#endif
#if defined(__GLIBC__) || defined(__linux__)
#if !defined(FV_ALLOC_FAULT_SANITIZED)
#define FV_ALLOC_FAULT_ENABLED 1
#endif
#endif

namespace fv_test {

struct AllocFault {
  bool armed = false;
  std::int64_t fail_at = -1;  // index of the allocation that fails
  std::int64_t calls = 0;     // allocations asked for while armed
  std::int64_t live = 0;      // allocations made minus blocks freed while armed
  bool injected = false;
};

AllocFault &alloc_fault();

inline bool fault_injection_available() {
#if defined(FV_ALLOC_FAULT_ENABLED)
  return true;
#else
  return false;
#endif
}

struct AllocRun {
  bool injected;       // the allocation fail_at was asked for and refused
  std::int64_t calls;  // allocations asked for
  std::int64_t live;   // blocks left allocated at the end
};

// Runs f with allocation number fail_at (0-based) failing; -1 fails none.
template <typename F>
AllocRun run_with_failed_allocation(std::int64_t fail_at, F &&f) {
  AllocFault &s = alloc_fault();
  s = AllocFault{};
  s.fail_at = fail_at;
  s.armed = true;
  f();
  s.armed = false;
  return {s.injected, s.calls, s.live};
}

// The allocation indices worth failing in a run of `calls` allocations: the
// first `head` one by one, then `spread` more evenly over the rest, and the
// last.
inline std::vector<std::int64_t> fault_points(std::int64_t calls, std::int64_t head,
                                              std::int64_t spread) {
  std::vector<std::int64_t> points;
  for (std::int64_t n = 0; n < calls && n < head; ++n) points.push_back(n);
  for (std::int64_t k = 1; k <= spread && calls > head; ++k) {
    const std::int64_t n = head + (calls - head) * k / (spread + 1);
    if (points.empty() || n > points.back()) points.push_back(n);
  }
  if (calls > 0 && (points.empty() || points.back() != calls - 1)) points.push_back(calls - 1);
  return points;
}

}  // namespace fv_test

#if defined(FV_ALLOC_FAULT_IMPLEMENTATION)
namespace fv_test {
AllocFault &alloc_fault() {
  static AllocFault state;
  return state;
}
}  // namespace fv_test

#if defined(FV_ALLOC_FAULT_ENABLED)
extern "C" {
void *__libc_malloc(std::size_t n);
void *__libc_calloc(std::size_t n, std::size_t size);
void __libc_free(void *p);

namespace {
bool fv_alloc_fault_fail() {
  fv_test::AllocFault &s = fv_test::alloc_fault();
  if (!s.armed) return false;
  if (s.calls++ == s.fail_at) {
    s.injected = true;
    return true;
  }
  return false;
}
void *fv_alloc_fault_note(void *p) {
  fv_test::AllocFault &s = fv_test::alloc_fault();
  if (s.armed && p != nullptr) ++s.live;
  return p;
}
}  // namespace

void *malloc(std::size_t n) noexcept {
  if (fv_alloc_fault_fail()) return nullptr;
  return fv_alloc_fault_note(__libc_malloc(n));
}
void *calloc(std::size_t n, std::size_t size) noexcept {
  if (fv_alloc_fault_fail()) return nullptr;
  return fv_alloc_fault_note(__libc_calloc(n, size));
}
void free(void *p) noexcept {
  fv_test::AllocFault &s = fv_test::alloc_fault();
  if (s.armed && p != nullptr) --s.live;
  __libc_free(p);
}
}  // extern "C"
#endif
#endif
