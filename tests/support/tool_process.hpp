// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Running a command-line program from a test: shell quoting, its exit code
// and what it wrote on stdout and stderr, and small file helpers.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fv_test {

struct ToolResult {
  int code = -1;
  std::string out, err;
};

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// s as one single-quoted shell word.
inline std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs program with args; its output passes through stdout.txt and
// stderr.txt in the scratch directory dir.  The code is -1 when the program
// did not exit normally.
inline ToolResult run_program(const std::string &program, const std::string &dir,
                              const std::vector<std::string> &args) {
  std::string cmd = quote(program);
  for (const std::string &a : args) cmd += " " + quote(a);
  const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
  cmd += " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(cmd.c_str());
  ToolResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_text(out);
  r.err = read_text(err);
  return r;
}

// A new scratch directory /tmp/<prefix>.XXXXXX; empty when none can be made.
inline std::string make_scratch_dir(const std::string &prefix) {
  std::string pattern = "/tmp/" + prefix + ".XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The tool's arguments for a small synthetic dataset in out: 240 x 96
// captures with modest placement changes, so that every finger enrols;
// `fingers` fingers of 4 captures, seed 5.
inline std::vector<std::string> small_dataset_args(const std::string &out, int fingers) {
  return {"synth",
          "-o",
          out,
          "--fingers",
          std::to_string(fingers),
          "--captures",
          "4",
          "--seed",
          "5",
          "--width",
          "240",
          "--height",
          "96",
          "--rotation",
          "0.5",
          "--roll",
          "1",
          "--shift-along",
          "4",
          "--shift-across",
          "2"};
}

// Removes a scratch directory and everything in it; true on success.
inline bool remove_tree(const std::string &dir) {
  return std::system(("rm -rf " + quote(dir)).c_str()) == 0;
}

}  // namespace fv_test
