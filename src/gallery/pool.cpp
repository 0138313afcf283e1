// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The pool of search threads: one queue of jobs under one mutex.  A part
// is milliseconds of work, so taking one under the mutex costs nothing
// that shows.
#include "pool.hpp"

#include <algorithm>
#include <new>

#include "fingervein/gallery.h"
#include "status.hpp"

namespace {

// Takes the next part of the front job; false when there is none.  Under
// the mutex.
bool take(fvg_pool &pool, fvg_pool::Job **job, std::int32_t *part) {
  if (pool.queue.empty()) return false;
  fvg_pool::Job *j = pool.queue.front();
  *job = j;
  *part = j->next++;
  if (j->next == j->parts) pool.queue.pop_front();
  return true;
}

// Counts a finished part; the searching thread waits for the last one.
// Under the mutex: the job may go as soon as the mutex is released.
void finish(fvg_pool::Job *job) {
  if (++job->done == job->parts) job->finished.notify_all();
}

void *work(void *arg) {
  fvg_pool &pool = *static_cast<fvg_pool *>(arg);
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    fvg_pool::Job *job = nullptr;
    std::int32_t part = 0;
    if (take(pool, &job, &part)) {
      lock.unlock();
      job->run(job->context, part);
      lock.lock();
      finish(job);
      continue;
    }
    if (pool.stopping) return nullptr;
    pool.work.wait(lock);
  }
}

// A worker's stack: the coarse search needs a few tens of KiB; the rest is
// margin for instrumented builds.
constexpr std::size_t kWorkerStack = 1024 * 1024;

}  // namespace

fvg_pool::~fvg_pool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  work.notify_all();
  for (pthread_t t : workers) pthread_join(t, nullptr);
}

namespace fvg {

std::int32_t start_pool(std::int32_t threads, fvg_pool **out) {
  *out = nullptr;
  auto *pool = new (std::nothrow) fvg_pool;
  if (pool == nullptr) return fail(FV_OUT_OF_MEMORY, "no memory for a pool of threads");
  pool->threads = threads;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete pool;
    return fail(FV_OUT_OF_MEMORY, "no memory for a pool of threads");
  }
  static_cast<void>(pthread_attr_setstacksize(&attr, kWorkerStack));
  std::int32_t code = FV_OK;
  try {
    pool->workers.reserve(static_cast<std::size_t>(threads - 1));
    for (std::int32_t i = 1; i < threads && code == FV_OK; ++i) {
      pthread_t t;
      const int rc = pthread_create(&t, &attr, work, pool);
      if (rc == 0)
        pool->workers.push_back(t);
      else
        code = fail(FV_IO_ERROR, "cannot start thread " + std::to_string(i + 1) + " of " +
                                     std::to_string(threads) + " (the system refuses it)");
    }
  } catch (const std::bad_alloc &) {
    code = fail(FV_OUT_OF_MEMORY, "no memory for a pool of threads");
  }
  pthread_attr_destroy(&attr);
  if (code != FV_OK) {
    delete pool;  // stops and joins those that started
    return code;
  }
  *out = pool;
  return FV_OK;
}

void run_parts(fvg_pool *pool, std::int32_t parts, void (*run)(void *, std::int32_t),
               void *context) {
  if (parts <= 0) return;
  if (pool == nullptr || pool->workers.empty() || parts == 1) {
    for (std::int32_t p = 0; p < parts; ++p) run(context, p);
    return;
  }
  fvg_pool::Job job;
  job.run = run;
  job.context = context;
  job.parts = parts;
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->queue.push_back(&job);
  lock.unlock();
  pool->work.notify_all();
  lock.lock();
  // This thread takes parts of its own job while there are any left.
  while (job.next < job.parts) {
    const std::int32_t part = job.next++;
    if (job.next == job.parts)
      pool->queue.erase(std::find(pool->queue.begin(), pool->queue.end(), &job));
    lock.unlock();
    run(context, part);
    lock.lock();
    finish(&job);
  }
  job.finished.wait(lock, [&] { return job.done == job.parts; });
}

}  // namespace fvg
