// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Raw data files: exact byte round trips, truncation by an empty write,
// short files, and the failure path of an unopenable file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_fixture.hpp"
#include "fingervein/fingervein.h"
#include "support/test_support.hpp"

namespace {

using DataFilesTest = fv_test::TempDirTest;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return v;
}

TEST_F(DataFilesTest, WriteThenReadGivesTheBytesBackAndTheFileHoldsNothingElse) {
  const std::string p = path("data.bin");
  const std::vector<std::uint8_t> bytes = pattern(777);
  ASSERT_EQ(WriteDataHex(bytes.data(), static_cast<int32_t>(bytes.size()), p.c_str()), 0);
  EXPECT_EQ(read_file(p), bytes);

  std::vector<std::uint8_t> back(bytes.size(), 0);
  ASSERT_EQ(ReadDataHex(back.data(), static_cast<uint32_t>(back.size()), p.c_str()), 0);
  EXPECT_EQ(back, bytes);
}

TEST_F(DataFilesTest, CountOfZeroOrLessLeavesAnEmptyFile) {
  for (int32_t count : {0, -1, -1000}) {
    const std::string p = path("empty.bin");
    write_file(p, pattern(50));  // truncated by the write
    const std::uint8_t byte = 0x42;
    EXPECT_EQ(WriteDataHex(&byte, count, p.c_str()), 0) << "count " << count;
    EXPECT_TRUE(std::filesystem::exists(p)) << "count " << count;
    EXPECT_EQ(std::filesystem::file_size(p), 0u) << "count " << count;
  }
}

TEST_F(DataFilesTest, ShortFileFillsOnlyItsLength) {
  const std::string p = path("short.bin");
  const std::vector<std::uint8_t> bytes = pattern(10);
  write_file(p, bytes);
  std::vector<std::uint8_t> buf(24, 0xAA);
  ASSERT_EQ(ReadDataHex(buf.data(), 20, p.c_str()), 0);
  for (std::size_t i = 0; i < buf.size(); ++i)
    EXPECT_EQ(buf[i], i < bytes.size() ? bytes[i] : 0xAA) << "byte " << i;
}

TEST_F(DataFilesTest, UnopenablePathPrintsTheFailureAndReportsMinusOne) {
  const std::string p = path("no_such_dir/data.bin");
  std::vector<std::uint8_t> buf(16, 0x5C);
  const std::vector<std::uint8_t> before = buf;

  int32_t result = 0;
  std::string out =
      fv_test::capture_stdout([&] { result = WriteDataHex(buf.data(), 16, p.c_str()); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "file open Fail!\n");
  EXPECT_FALSE(std::filesystem::exists(p));

  out = fv_test::capture_stdout([&] { result = ReadDataHex(buf.data(), 16, p.c_str()); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "file open Fail!\n");
  EXPECT_EQ(buf, before);
}

TEST_F(DataFilesTest, PathThatOpensButCannotBeReadReportsMinusOne) {
  // A directory opens for reading on Linux and fails at the read.
  std::vector<std::uint8_t> buf(16, 0x5C);
  const std::vector<std::uint8_t> before = buf;
  int32_t result = 0;
  const std::string out =
      fv_test::capture_stdout([&] { result = ReadDataHex(buf.data(), 16, path("").c_str()); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(buf, before);
}

}  // namespace
