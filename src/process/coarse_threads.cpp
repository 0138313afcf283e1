// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Coarse search over threads: every part is scored by coarse_scores exactly
// as a one-thread search scores it, then its record numbers are moved to the
// part's place in the gallery.
#include "process/coarse_threads.hpp"

#include <cstddef>

#include "base/template_layout.hpp"
#include "process/match_cascade.hpp"

namespace fv {

namespace {

// A worker's stack: the coarse search needs about 12 KiB (the prepared probe
// and one SmallFeature); the rest is margin for instrumented builds.
constexpr std::size_t kThreadStack = 512 * 1024;

struct Part {
  const std::uint8_t *probe_copy;
  const std::uint8_t *records;  // the whole gallery
  std::int32_t first;           // index of the part's first record
  std::int32_t count;
  CoarseCandidate *entries;  // the whole gallery's
};

void score_part(const Part &p) {
  coarse_scores(p.probe_copy, p.records + static_cast<std::size_t>(p.first) * kRecordSize, p.count,
                p.entries + p.first);
  const auto offset = static_cast<std::uint32_t>(p.first);
  for (std::int32_t i = 0; i < p.count; ++i) p.entries[p.first + i].recordNumber += offset;
}

void *run_part(void *arg) {
  score_part(*static_cast<const Part *>(arg));
  return nullptr;
}

}  // namespace

int start_thread(pthread_t *thread, const pthread_attr_t *attr, void *(*run)(void *), void *arg) {
  return pthread_create(thread, attr, run, arg);
}

std::int32_t coarse_parts(std::int32_t count, std::int32_t threads) {
  if (threads > kMaxCoarseThreads) threads = kMaxCoarseThreads;
  const std::int32_t most = count / kMinRecordsPerThread;
  std::int32_t parts = threads < most ? threads : most;
  return parts > 1 ? parts : 1;
}

std::int32_t coarse_scores_threaded(const std::uint8_t *probe_copy, const std::uint8_t *records,
                                    std::int32_t count, CoarseCandidate *entries,
                                    std::int32_t threads, ThreadStart start) {
  const std::int32_t n = coarse_parts(count, threads);
  Part parts[kMaxCoarseThreads];
  for (std::int32_t k = 0; k < n; ++k) {
    // Equal parts, the remainder spread over the first ones.
    const std::int64_t first = static_cast<std::int64_t>(count) * k / n;
    const std::int64_t last = static_cast<std::int64_t>(count) * (k + 1) / n;
    parts[k] = {probe_copy, records, static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(last - first), entries};
  }
  pthread_t thread[kMaxCoarseThreads];
  bool started[kMaxCoarseThreads] = {};
  pthread_attr_t attr;
  const bool have_attr = n > 1 && pthread_attr_init(&attr) == 0;
  if (have_attr) {
    // A smaller stack than the default where the system allows it; the
    // default otherwise.
    static_cast<void>(pthread_attr_setstacksize(&attr, kThreadStack));
    for (std::int32_t k = 1; k < n; ++k)
      started[k] = start(&thread[k], &attr, run_part, &parts[k]) == 0;
    pthread_attr_destroy(&attr);
  }
  std::int32_t ran = 1;
  score_part(parts[0]);
  for (std::int32_t k = 1; k < n; ++k)
    if (!started[k]) score_part(parts[k]);
  for (std::int32_t k = 1; k < n; ++k) {
    if (!started[k]) continue;
    pthread_join(thread[k], nullptr);
    ++ran;
  }
  return ran;
}

}  // namespace fv
