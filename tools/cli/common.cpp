// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/common.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "fingervein/host.h"

namespace fvtool {
namespace {

FILE *g_out = stdout;
bool g_out_tty = false;
std::mutex g_progress_mutex;

// The library's lines, with --verbose: on stderr, the bytes standard output
// would have received.
void library_line_to_stderr(void *, const char *line, size_t length) {
  std::fwrite(line, 1, length, stderr);
}

}  // namespace

void redirect_library_output(bool verbose) {
  g_out_tty = isatty(STDOUT_FILENO) != 0;
  fv_set_diagnostics(verbose ? library_line_to_stderr : fv_diagnostics_discard, nullptr);
}

FILE *out() { return g_out; }
bool out_is_terminal() { return g_out_tty; }

void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(g_out, format, args);
  va_end(args);
}

bool is_directory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_directories(const std::string &path) {
  if (path.empty() || is_directory(path)) return;
  const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) make_directories(path.substr(0, slash));
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw ToolError(path + ": cannot create directory: " + std::strerror(errno));
  if (!is_directory(path)) throw ToolError(path + ": exists and is not a directory");
}

std::string join_path(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string file_stem(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string replace_extension(const std::string &path, const std::string &ext) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return path + ext;
  return path.substr(0, dot) + ext;
}

Progress::Progress(const std::string &label, size_t total)
    : label_(label), total_(total), enabled_(isatty(STDERR_FILENO) != 0 && total > 0) {}

Progress::~Progress() { finish(); }

void Progress::advance(size_t done) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(g_progress_mutex);
  if (finished_) return;
  const int percent = static_cast<int>(100 * done / total_);
  if (percent <= last_percent_) return;  // also drops late reports of other threads
  last_percent_ = percent;
  const int width = 30;
  const int filled = percent * width / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  std::fprintf(stderr, "\r%-14s [%s] %3d%% (%zu/%zu)", label_.c_str(), bar.c_str(), percent, done,
               total_);
  std::fflush(stderr);
}

void Progress::finish() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(g_progress_mutex);
  if (finished_) return;
  finished_ = true;
  if (last_percent_ >= 0) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

int thread_count(int requested) {
  if (requested > 0) return requested;
  // The cores this process may run on (a container or taskset may allow
  // fewer than the machine has).
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}

void parallel_for(size_t count, int threads, const std::function<void(size_t)> &body,
                  Progress *progress) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto worker = [&]() {
    for (;;) {
      if (failed.load()) return;
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        failed.store(true);
        return;
      }
      const size_t d = done.fetch_add(1) + 1;
      if (progress != nullptr) progress->advance(d);
    }
  };
  const int n = std::max(1, std::min(threads, static_cast<int>(count == 0 ? 1 : count)));
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(n - 1));
    for (int t = 1; t < n; ++t) pool.emplace_back(worker);
  } catch (const std::exception &e) {
    // std::system_error (no thread) or std::bad_alloc: the threads already
    // running take the work, and so does this one.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
      std::fprintf(stderr,
                   "fingervein: could start only %zu of %d worker threads (%s); going on "
                   "with fewer\n",
                   pool.size() + 1, n, e.what());
    }
  }
  worker();
  for (std::thread &t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace fvtool
