// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The extraction entry: rotation, average line, the thirteen output lines,
// template framing and CRC, refused images, allocation failures and calls on
// several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/extract.hpp"
#include "crypto/xor_scramble.hpp"
#include "process/pipeline.hpp"
#include "process/template_format.hpp"
#include "support/alloc_fault.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

// Runs VynorImgExtractFeature on flat and drawn images and compares the return code, the text on
// standard output and the bytes of the caller's buffer with what is expected. The extract helper
// fills a fresh buffer with a known pattern before the call, so a test can tell bytes the library
// wrote from bytes it left alone. One test rebuilds the template body from the separate pipeline
// steps; others repeat the call with other buffer contents, with a failing allocation and on four
// threads.
constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 120;
// The twelve lines expected after the "AvgGray = n" line, in this order; 10, 11 and 12 follow 99.
const char kLabels[] = "11\n22\n33\n44\n55\n66\n77\n88\n99\n10\n11\n12\n";

// A caller's buffer with recognisable content in every byte.
std::vector<std::uint8_t> caller_buffer(std::uint8_t salt = 0) {
  std::vector<std::uint8_t> b(FV_TEMPLATE_SIZE);
  // The cast keeps the low eight bits: byte 2 is 2 * 31 + 7 = 69, or 168 with salt 99. Another
  // salt changes every byte.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7 + salt);
  return b;
}

struct Extraction {
  std::int32_t result = -1;
  std::string out;
  std::vector<std::uint8_t> templ;
};

Extraction extract(const std::vector<std::uint8_t> &image, std::int32_t width, std::int32_t height,
                   std::uint8_t salt = 0) {
  // The result starts at -1, which no test expects, so a value of 0 or 1 must come from the call.
  Extraction e;
  e.templ = caller_buffer(salt);
  e.out = fv_test::capture_stdout(
      [&] { e.result = VynorImgExtractFeature(image.data(), width, height, e.templ.data()); });
  return e;
}

TEST(Extraction, RotatesAQuarterTurnAnticlockwise) {
  const std::uint8_t image[] = {'a', 'b', 'c', 'd', 'e', 'f'};  // 3 wide, 2 high
  fv::Matrix<std::uint8_t> rotated(3, 2);
  fv::rotate_image(image, 3, 2, rotated.get());
  // The source rows are a b c and d e f. The last column c, f becomes the first row, then b, e,
  // then a, d: three rows of two.
  EXPECT_EQ(fv_test::values(rotated, 2), (std::vector<std::uint8_t>{'c', 'f', 'b', 'e', 'a', 'd'}));
}

TEST(Extraction, AverageGreyTruncatesAndNeverOverflows) {
  const std::uint8_t two[] = {0, 1};
  EXPECT_EQ(fv::average_grey(two, 2, 1), 0);
  const std::uint8_t mixed[] = {10, 20, 30, 41};
  // The sum is 101, and 101 / 4 = 25.25 is cut to 25.
  EXPECT_EQ(fv::average_grey(mixed, 2, 2), 25);
  // 8601600 pixels of 255: beyond what a 32-bit sum holds.
  const std::vector<std::uint8_t> bright(4096u * 2100u, 255);
  // The sum is 8601600 * 255 = 2193408000, above 2147483647, the largest signed 32-bit value.
  EXPECT_EQ(fv::average_grey(bright.data(), 4096, 2100), 255);

  for (std::uint8_t v : {0, 77, 255}) {
    const Extraction e = extract(std::vector<std::uint8_t>(kWidth * kHeight, v), kWidth, kHeight);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.out, "AvgGray = " + std::to_string(v) + "\n" + kLabels);
  }
}

TEST(Extraction, WritesAFramedScrambledTemplateOfThePipelinePlanes) {
  const std::vector<std::uint8_t> image = fv_test::draw_finger(kWidth, kHeight, 2, 1);
  const Extraction e = extract(image, kWidth, kHeight);
  ASSERT_EQ(e.result, 0);
  const std::vector<std::uint8_t> before = caller_buffer();
  const std::vector<std::uint8_t> &t = e.templ;

  // The caller's pattern must survive in bytes 2 to 7, between head marker and body, and in 5768
  // to 5770, between body and CRC.
  for (std::size_t i : {2u, 3u, 4u, 5u, 6u, 7u, 5768u, 5769u, 5770u})
    EXPECT_EQ(t[i], before[i]) << "caller byte " << i;
  EXPECT_EQ(t[0], 0xFE);
  EXPECT_EQ(t[1], 0xFE);
  EXPECT_EQ(t[5773], 0xFA);
  EXPECT_EQ(t[5774], 0xFD);
  EXPECT_EQ(t[5775], 0xFD);

  std::vector<std::uint8_t> clear = t;
  // XOR with the same bytes a second time restores the input, so the scramble routine also
  // unscrambles the copy.
  fv::xor_scramble(clear.data(), FV_TEMPLATE_SIZE, fv::kScrambleBody);
  EXPECT_EQ(std::memcmp(clear.data(), t.data(), 8), 0);  // head and tail stay in clear
  EXPECT_EQ(std::memcmp(clear.data() + 5768, t.data() + 5768, 8), 0);
  // The CRC is stored high byte first, so 0x12 then 0x34 reads as 0x1234. It covers the 5760 body
  // bytes in clear: computing it over the scrambled body would not give the stored value.
  const std::uint32_t stored = (std::uint32_t{t[5771]} << 8) | t[5772];
  EXPECT_EQ(CrcCompute(clear.data() + 8, 5760), stored);

  // The clear body is the pipeline's planes, packed, then the SmallFeature.
  fv::Matrix<std::uint8_t> rotated(kWidth, kHeight), direction(160, 64), vein(160, 64),
      small(40, 16);
  fv::rotate_image(image.data(), kWidth, kHeight, rotated.get());
  // The pipeline prints its own lines, so it runs under a capture. An ASSERT inside the lambda
  // leaves only the lambda; the comparisons below still run after a failure.
  fv_test::capture_stdout([&] {
    ASSERT_TRUE(fv::vein_img_process(rotated.get(), direction.get(), vein.get(), small.get(),
                                     kWidth, kHeight, fv::Diagnostics::current()));
  });
  // Each plane has 160 * 64 = 10240 values, and both together pack into 5120 bytes, four bits for
  // each position.
  std::vector<std::uint8_t> packed(5120);
  CompressFeature(vein.get(), direction.get(), packed.data());
  EXPECT_EQ(std::memcmp(clear.data() + 8, packed.data(), 5120), 0);
  const std::vector<std::uint8_t> small_rows = fv_test::values(small, 16);
  // The SmallFeature starts at 8 + 5120 = 5128 and takes 40 * 16 = 640 bytes, so the body ends at
  // 5768.
  EXPECT_EQ(std::memcmp(clear.data() + 5128, small_rows.data(), 640), 0);
}

TEST(Extraction, RepeatsExactlyAndKeepsOnlyTheCallersBytes) {
  const std::vector<std::uint8_t> image = fv_test::draw_finger(kWidth, kHeight, 4, 0);
  const Extraction a = extract(image, kWidth, kHeight);
  const Extraction b = extract(image, kWidth, kHeight);
  EXPECT_EQ(a.templ, b.templ);
  EXPECT_EQ(a.out, b.out);
  const Extraction c = extract(image, kWidth, kHeight, 99);  // other caller content
  for (std::size_t i = 0; i < FV_TEMPLATE_SIZE; ++i) {
    // With salt 99 every caller byte differs from the first run. A byte outside these two ranges
    // that the library forgot to write would therefore differ between c and a.
    const bool callers = (i >= 2 && i <= 7) || (i >= 5768 && i <= 5770);
    if (!callers) {
      EXPECT_EQ(c.templ[i], a.templ[i]) << "byte " << i;
    }
  }
}

TEST(Extraction, RefusedImagesWriteAndPrintNothing) {
  const std::vector<std::uint8_t> image = fv_test::draw_finger(kWidth, kHeight, 1, 0);
  struct Case {
    const char *name;
    bool null_image, null_out;
    // Width must be at least 81 and height at least 33; the rows try 80 and 32, one below each
    // limit. The 81 by 33 row reads only the first 2673 bytes of the larger drawn image.
    std::int32_t width, height, result;
  } const cases[] = {
      {"null image", true, false, kWidth, kHeight, 1},
      {"null output", false, true, kWidth, kHeight, 1},
      {"80 wide", false, false, 80, kHeight, 1},
      {"32 high", false, false, kWidth, 32, 1},
      {"empty", false, false, 0, 0, 1},
      {"negative", false, false, -320, 120, 1},
      {"smallest valid image", false, false, 81, 33, 0},
  };
  for (const Case &c : cases) {
    std::vector<std::uint8_t> templ = caller_buffer();
    std::int32_t result = -1;
    const std::string out = fv_test::capture_stdout([&] {
      result = VynorImgExtractFeature(c.null_image ? nullptr : image.data(), c.width, c.height,
                                      c.null_out ? nullptr : templ.data());
    });
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(out, "") << c.name;
      EXPECT_EQ(templ, caller_buffer()) << c.name;
    } else {
      // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
      EXPECT_EQ(out.rfind("AvgGray = ", 0), 0u) << c.name;
      EXPECT_EQ(out.substr(out.find('\n') + 1), kLabels) << c.name;
    }
  }
}

// Failing each allocation in turn (a sample of them): the call returns 1,
// leaves the buffer alone, frees everything and prints only a prefix of the
// normal lines, nothing after the failure.
TEST(Extraction, AllocationFailureEndsTheCallCleanly) {
  if (!fv_test::fault_injection_available()) GTEST_SKIP() << "allocator replaced by a sanitizer";
  const std::vector<std::uint8_t> image = fv_test::draw_finger(kWidth, kHeight, 6, 0);
  const Extraction normal = extract(image, kWidth, kHeight);
  ASSERT_EQ(normal.result, 0);

  std::vector<std::uint8_t> templ = caller_buffer();
  fv_test::AllocRun full{};
  fv_test::capture_stdout([&] {
    // Passing -1 makes no allocation fail; this run counts the allocations of a normal call, and
    // the loop below picks its failure points from that count.
    full = fv_test::run_with_failed_allocation(
        -1, [&] { VynorImgExtractFeature(image.data(), kWidth, kHeight, templ.data()); });
  });
  ASSERT_GT(full.calls, 0);
  EXPECT_EQ(full.live, 0);

  for (std::int64_t k : fv_test::fault_points(full.calls, 6, fv_test::repeat(40))) {
    templ = caller_buffer();
    std::int32_t result = -1;
    fv_test::AllocRun run{};
    const std::string out = fv_test::capture_stdout([&] {
      run = fv_test::run_with_failed_allocation(
          k, [&] { result = VynorImgExtractFeature(image.data(), kWidth, kHeight, templ.data()); });
    });
    // Without this check a run in which no allocation failed would be judged as if one had.
    ASSERT_TRUE(run.injected) << "allocation " << k;
    EXPECT_EQ(result, 1) << "allocation " << k << " of " << full.calls;
    EXPECT_EQ(run.live, 0) << "leak after failing allocation " << k;
    // The buffer must keep the caller's pattern whichever allocation fails, so no part of a
    // template may be written before the last allocation has succeeded.
    EXPECT_EQ(templ, caller_buffer()) << "allocation " << k;
    // Only lines printed before the failure, and never the last one.
    EXPECT_EQ(normal.out.compare(0, out.size(), out), 0) << "allocation " << k << ": " << out;
    EXPECT_LT(out.size(), normal.out.size()) << "allocation " << k;
  }
}

TEST(Extraction, ThreadsGiveTheSameTemplatesAsOneThread) {
  constexpr int kThreads = 4;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::vector<std::uint8_t>> single;
  for (int k = 0; k < kThreads; ++k) {
    images.push_back(fv_test::draw_finger(kWidth, kHeight, 10 + k, k));
    // The reference templates are made one after another, each from a different image, so a thread
    // that picked up another thread's data would show as a mismatch.
    single.push_back(extract(images.back(), kWidth, kHeight).templ);
  }
  for (int rep = 0; rep < fv_test::repeat(3); ++rep) {
    std::vector<std::vector<std::uint8_t>> parallel(kThreads, caller_buffer());
    std::int32_t results[kThreads] = {};
    fv_test::capture_stdout([&] {
      std::vector<std::thread> threads;
      for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
          // The index k is captured by value because the loop changes it while threads run. Each
          // thread writes only its own elements of results and parallel, so no lock is needed.
          results[k] =
              VynorImgExtractFeature(images[k].data(), kWidth, kHeight, parallel[k].data());
        });
      // The join stays inside the capture, so every thread has finished printing before the
      // capture ends and before the results are read.
      for (std::thread &t : threads) t.join();
    });
    for (int k = 0; k < kThreads; ++k) {
      EXPECT_EQ(results[k], 0) << "thread " << k;
      EXPECT_EQ(parallel[k], single[k]) << "thread " << k;
    }
  }
}

}  // namespace
