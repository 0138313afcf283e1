// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The coarse search of one gallery shared by several threads: contiguous
// parts of the records, each scored by the library's own coarse search.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "fingervein/fingervein.h"

namespace fv {

// Starts a thread as pthread_create does (0 when it started).  Tests pass
// their own to see what happens when threads cannot be started.
using ThreadStart = int (*)(pthread_t *thread, const pthread_attr_t *attr, void *(*run)(void *),
                            void *arg);
int start_thread(pthread_t *thread, const pthread_attr_t *attr, void *(*run)(void *), void *arg);

// Most threads one search uses, and fewest records a thread is given: a
// part smaller than this costs more to start than it saves.
inline constexpr std::int32_t kMaxCoarseThreads = 64;
inline constexpr std::int32_t kMinRecordsPerThread = 512;

// The number of parts a search of `count` records by up to `threads`
// threads is cut into (at least 1).
std::int32_t coarse_parts(std::int32_t count, std::int32_t threads);

// coarse_scores over the whole gallery, its records cut into coarse_parts
// contiguous parts: the calling thread scores the first part, a started
// thread each other one.  A part whose thread cannot be started is scored by
// the calling thread after its own, so the entries are always complete and
// equal to those of coarse_scores on the whole gallery.  Returns the number
// of threads that scored (1 when none was started).
std::int32_t coarse_scores_threaded(const std::uint8_t *probe_copy, const std::uint8_t *records,
                                    std::int32_t count, CoarseCandidate *entries,
                                    std::int32_t threads, ThreadStart start = start_thread);

}  // namespace fv
