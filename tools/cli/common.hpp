// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Shared plumbing of the fingervein tool: errors and exit codes, the tool's
// own output channel (the library writes diagnostics on standard output),
// whole-file I/O with atomic replacement, a progress bar and a
// deterministic parallel loop.
#ifndef FINGERVEIN_TOOLS_COMMON_HPP
#define FINGERVEIN_TOOLS_COMMON_HPP

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/files.hpp"

namespace fvtool {

// Exit codes: 0 success, 1 a negative result (no match, rejected
// enrolment, failed framing check), 2 an error (bad input or I/O).
enum ExitCode : int { kOk = 0, kNegative = 1, kError = 2 };

// Thrown for any error the user must fix; main() prints the message as one
// line on stderr and exits with code 2.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

// Options every command sees.
struct Globals {
  bool verbose = false;
  int threads = 0;  // 0: one per core
};

// The tool's own standard output.  redirect_library_output() sends the
// library's diagnostic lines nowhere (or to stderr when verbose) through the
// library's own setting, so that they never mix with the tool's output on
// out(), standard output.
void redirect_library_output(bool verbose);
FILE *out();
bool out_is_terminal();
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Files: read_file, write_file_atomic and the rest are in cli/files.hpp.
bool is_directory(const std::string &path);
void make_directories(const std::string &path);
std::string join_path(const std::string &dir, const std::string &name);
std::string file_stem(const std::string &path);  // "a/b/f0001_c0.png" -> "f0001_c0"
std::string replace_extension(const std::string &path, const std::string &ext);

// A progress bar on stderr, drawn only when stderr is a terminal.
class Progress {
 public:
  Progress(const std::string &label, size_t total);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  void advance(size_t done);  // thread-safe, done = items finished so far
  void finish();

 private:
  std::string label_;
  size_t total_;
  bool enabled_;
  bool finished_ = false;
  int last_percent_ = -1;
};

// Number of worker threads for a request of n (0 = one per core).
int thread_count(int requested);

// Runs body(i) for i in [0, count) on `threads` threads.  Each index is run
// exactly once; bodies write only to their own slot, so results do not
// depend on the thread count.  The first exception thrown by a body is
// rethrown after all threads have stopped.  progress may be null.  When the
// system refuses to start a thread (a process or memory limit), the loop
// goes on with the threads that started and the calling one, and says so
// once on stderr.
void parallel_for(size_t count, int threads, const std::function<void(size_t)> &body,
                  Progress *progress = nullptr);

// Seconds on a monotonic clock.
double now_seconds();

}  // namespace fvtool

#endif
