// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// A pool of search threads: started once, sized by the host, shared by any
// number of searches at once.  A search cuts its work into parts; the pool's
// threads and the searching thread itself take the parts one by one, so a
// search always finishes, even while every pool thread serves another.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct fvg_pool {
  // One search's parts.  Lives on the searching thread's stack until its
  // last part is done.
  struct Job {
    void (*run)(void *context, std::int32_t part) = nullptr;
    void *context = nullptr;
    std::int32_t parts = 0;
    std::int32_t next = 0;  // the next part to take (under the pool's mutex)
    std::int32_t done = 0;  // parts finished (under the pool's mutex)
    std::condition_variable finished;
  };

  // Threads that share one search, the searching thread included.
  std::int32_t threads = 1;
  std::vector<pthread_t> workers;
  std::mutex mutex;
  std::condition_variable work;
  std::deque<Job *> queue;  // jobs with parts left to take
  bool stopping = false;

  ~fvg_pool();
};

namespace fvg {

// Starts threads - 1 workers (the searching thread is the last); FV_OK, or
// FV_OUT_OF_MEMORY / FV_IO_ERROR with nothing left running.
std::int32_t start_pool(std::int32_t threads, fvg_pool **pool);

// Runs run(context, 0 .. parts - 1), each part once, on the calling thread
// and the pool's threads (the calling thread alone without a pool), and
// returns when all are done.
void run_parts(fvg_pool *pool, std::int32_t parts, void (*run)(void *, std::int32_t),
               void *context);

}  // namespace fvg
