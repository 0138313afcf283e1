// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// A test suite that runs the command-line tool in a scratch directory of its
// own, over a small synthetic dataset made once for the whole suite.  Each
// suite derives from ToolSuite<itself>, so that it has a directory of its
// own, and calls make_dataset from its SetUpTestSuite.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_process.hpp"

#ifndef FV_TOOL_PATH
#error "FV_TOOL_PATH must name the fingervein tool"
#endif

namespace fv_test {

template <typename Suite>
class ToolSuite : public testing::Test {
 protected:
  static inline std::string dir_;
  static inline std::string images_;

  // A new scratch directory /tmp/<prefix>.XXXXXX with `fingers` fingers of
  // four small captures in images_ (every finger enrols from its first three).
  static void make_dataset(const std::string &prefix, int fingers) {
    dir_ = make_scratch_dir(prefix);
    ASSERT_FALSE(dir_.empty());
    images_ = dir_ + "/images";
    const ToolResult r = run(small_dataset_args(images_, fingers));
    ASSERT_EQ(r.code, 0) << r.err;
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) {
      EXPECT_TRUE(remove_tree(dir_));
    }
  }

  static ToolResult run(const std::vector<std::string> &args) {
    return run_program(FV_TOOL_PATH, dir_, args);
  }
  static std::string image(int finger, int capture) {
    return images_ + "/f000" + std::to_string(finger) + "_c" + std::to_string(capture) + ".png";
  }
  static std::string path(const std::string &name) { return dir_ + "/" + name; }
};

}  // namespace fv_test
