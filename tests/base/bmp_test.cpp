// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// 8-bit BMP files: round trips at every padding length, the header fields and
// palette of a saved file, bottom-up rows, files the loader ignores, and the
// loader's failure paths (unopenable, truncated, unreadable header values),
// which must leave the caller's record and rows as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_fixture.hpp"
#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace {

using BmpTest = fv_test::TempDirTest;

uint32_t u32_at(const std::vector<uint8_t> &f, std::size_t at) {
  return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
         static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint32_t u16_at(const std::vector<uint8_t> &f, std::size_t at) {
  return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8;
}
void set_u32(std::vector<uint8_t> &f, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k)
    f[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// An image record over an owned plane, every pixel distinct per position.
struct Image {
  Image(int32_t width, int32_t height, uint8_t seed)
      : plane(height, width), record{width, height, 1, plane.get()} {
    for (int32_t r = 0; r < height; ++r)
      for (int32_t c = 0; c < width; ++c) plane[r][c] = static_cast<uint8_t>(seed + 16 * r + c);
  }
  fv::Matrix<uint8_t> plane;
  GreyImage record;
};

// Record and rows of a target image, for checking that a load left them alone.
struct Snapshot {
  explicit Snapshot(const Image &im) : record(im.record) {
    for (int32_t r = 0; r < im.plane.rows(); ++r)
      pixels.emplace_back(im.plane[r], im.plane[r] + im.record.width);
  }
  void expect_same(const Image &im, const std::string &what) const {
    EXPECT_EQ(im.record.width, record.width) << what;
    EXPECT_EQ(im.record.height, record.height) << what;
    EXPECT_EQ(im.record.channels, record.channels) << what;
    EXPECT_EQ(im.record.rows, record.rows) << what;
    for (int32_t r = 0; r < im.plane.rows(); ++r)
      EXPECT_EQ(std::vector<uint8_t>(im.plane[r], im.plane[r] + record.width),
                pixels[static_cast<std::size_t>(r)])
          << what << ", row " << r;
  }
  GreyImage record;
  std::vector<std::vector<uint8_t>> pixels;
};

TEST_F(BmpTest, SaveThenLoadRoundTripsAtEveryPaddingLength) {
  for (int32_t width : {4, 5, 6, 7}) {  // padding 0, 3, 2, 1
    const std::string p = path("round.bmp");
    Image src(width, 3, 40);
    ASSERT_EQ(SaveImage(p.c_str(), &src.record), 1);
    const std::size_t stride = static_cast<std::size_t>((width + 3) / 4 * 4);
    EXPECT_EQ(read_file(p).size(), 1078 + stride * 3) << "width " << width;

    Image dst(width, 3, 0);
    dst.record.width = dst.record.height = dst.record.channels = 0;
    ASSERT_EQ(my_LoadImage(&dst.record, p.c_str()), 0) << "width " << width;
    EXPECT_EQ(dst.record.width, width);
    EXPECT_EQ(dst.record.height, 3);
    EXPECT_EQ(dst.record.channels, 1);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < width; ++c)
        ASSERT_EQ(dst.plane[r][c], src.plane[r][c]) << "width " << width << " at " << r << "," << c;
  }
}

TEST_F(BmpTest, SavedFileHasTheHeadersGreyPaletteAndBottomUpPaddedRows) {
  const std::string p = path("5x2.bmp");
  Image im(5, 2, 100);
  ASSERT_EQ(SaveImage(p.c_str(), &im.record), 1);
  const std::vector<uint8_t> f = read_file(p);
  ASSERT_EQ(f.size(), 1094u);

  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  const struct {
    std::size_t offset, size;
    uint32_t value;
  } fields[] = {{2, 4, 1094}, {6, 2, 0},  {8, 2, 0},  {10, 4, 1078}, {14, 4, 40},
                {18, 4, 5},   {22, 4, 2}, {26, 2, 1}, {28, 2, 8},    {30, 4, 0},
                {34, 4, 16},  {38, 4, 0}, {42, 4, 0}, {46, 4, 256},  {50, 4, 256}};
  for (const auto &fd : fields)
    EXPECT_EQ(fd.size == 4 ? u32_at(f, fd.offset) : u16_at(f, fd.offset), fd.value)
        << "field at " << fd.offset;

  for (std::size_t i = 0; i < 256; ++i) {
    const std::size_t at = 54 + 4 * i;
    ASSERT_EQ(std::vector<uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(at),
                                   f.begin() + static_cast<std::ptrdiff_t>(at + 4)),
              (std::vector<uint8_t>{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                    static_cast<uint8_t>(i), 0}))
        << "palette entry " << i;
  }
  EXPECT_EQ(f[54 + 4 * 128], 128);

  // First file row is the bottom image row; each row is padded with 3 zeros.
  for (int32_t k = 0; k < 2; ++k) {
    const std::size_t at = 1078 + 8 * static_cast<std::size_t>(k);
    for (int32_t c = 0; c < 5; ++c)
      EXPECT_EQ(f[at + static_cast<std::size_t>(c)], im.plane[1 - k][c]) << "file row " << k;
    for (std::size_t c = 5; c < 8; ++c) EXPECT_EQ(f[at + c], 0) << "padding of file row " << k;
  }
}

TEST_F(BmpTest, RecordWithTwoChannelsGivesATwoByteFile) {
  const std::string p = path("two.bmp");
  Image im(5, 2, 1);
  im.record.channels = 2;
  EXPECT_EQ(SaveImage(p.c_str(), &im.record), 1);
  EXPECT_EQ(read_file(p), (std::vector<uint8_t>{'B', 'M'}));
}

TEST_F(BmpTest, UnopenablePathsFailWithoutSideEffects) {
  const std::string p = path("missing/none.bmp");
  Image im(6, 4, 9);
  EXPECT_EQ(SaveImage(p.c_str(), &im.record), 0);

  // The loader returns to the caller (the process goes on) and keeps the
  // record; the test would end here if it did not.
  const Snapshot before(im);
  EXPECT_EQ(my_LoadImage(&im.record, p.c_str()), -1);
  before.expect_same(im, "unopenable path");
}

TEST_F(BmpTest, FilesThatAreNotEightBitBitmapsLeaveTheRecordUnchanged) {
  const std::string saved = path("src.bmp");
  Image src(6, 4, 77);
  ASSERT_EQ(SaveImage(saved.c_str(), &src.record), 1);
  const std::vector<uint8_t> good = read_file(saved);

  std::vector<uint8_t> not_bm = good;
  not_bm[0] = 'X';
  std::vector<uint8_t> rgb = good;
  rgb[28] = 24;
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"signature XM", not_bm}, {"24 bits per pixel", rgb}};
  for (const auto &tc : cases) {
    const std::string p = path("ignored.bmp");
    write_file(p, tc.bytes);
    Image dst(6, 4, 3);
    dst.record.width = 2;
    dst.record.height = 1;
    const Snapshot before(dst);
    EXPECT_EQ(my_LoadImage(&dst.record, p.c_str()), 0) << tc.name;
    before.expect_same(dst, tc.name);
  }
}

TEST_F(BmpTest, TruncatedFileFailsBeforeAnyPixelIsWritten) {
  const std::string saved = path("src.bmp");
  Image src(6, 4, 77);
  ASSERT_EQ(SaveImage(saved.c_str(), &src.record), 1);
  const std::vector<uint8_t> good = read_file(saved);
  ASSERT_EQ(good.size(), 1078u + 8 * 4);

  const struct {
    const char *name;
    std::size_t length;
  } cases[] = {{"one byte", 1},
               {"inside the headers", 30},
               {"inside the palette", 1000},
               {"after the palette", 1078},
               {"inside the second row", 1078 + 8 + 3},
               {"last padding byte missing", good.size() - 1}};
  for (const auto &tc : cases) {
    const std::string p = path("cut.bmp");
    write_file(p, std::vector<uint8_t>(good.begin(),
                                       good.begin() + static_cast<std::ptrdiff_t>(tc.length)));
    Image dst(6, 4, 200);
    dst.record.width = 0;  // no size bound: only the truncation refuses the file
    dst.record.channels = 0;
    const Snapshot before(dst);
    EXPECT_EQ(my_LoadImage(&dst.record, p.c_str()), -1) << tc.name;
    before.expect_same(dst, tc.name);
  }
}

TEST_F(BmpTest, HeaderSizesThatCannotBeReadFailAndLeaveTheRecordUnchanged) {
  const std::string saved = path("src.bmp");
  Image src(6, 4, 77);
  ASSERT_EQ(SaveImage(saved.c_str(), &src.record), 1);
  const std::vector<uint8_t> good = read_file(saved);

  const struct {
    const char *name;
    uint32_t width, height;
  } cases[] = {{"negative width", 0xFFFFFFFCu, 4},
               {"largest width and height", 0x7FFFFFFFu, 0x7FFFFFFFu},
               {"pixel block over 4 GiB", 65536, 65536},
               // 3.6 GB announced by a 1102-byte file: refused from the file
               // length, before any working block is allocated.
               {"huge image in a small file", 60000, 60000}};
  for (const auto &tc : cases) {
    std::vector<uint8_t> bytes = good;
    set_u32(bytes, 18, tc.width);
    set_u32(bytes, 22, tc.height);
    const std::string p = path("huge.bmp");
    write_file(p, bytes);
    Image dst(6, 4, 5);
    const Snapshot before(dst);
    EXPECT_EQ(my_LoadImage(&dst.record, p.c_str()), -1) << tc.name;
    before.expect_same(dst, tc.name);
  }
}

TEST_F(BmpTest, FileLargerThanTheRecordsWidthOrHeightIsRefused) {
  // The record's width and height on entry state the rows it was made for;
  // a larger file would write past them (ASan reports any such write).
  const std::string p = path("6x4.bmp");
  Image src(6, 4, 33);
  ASSERT_EQ(SaveImage(p.c_str(), &src.record), 1);
  const struct {
    int32_t width, height;  // the record's rows, and its fields on entry
    int32_t result;
  } cases[] = {{6, 4, 0},  {8, 5, 0}, {5, 4, -1}, {6, 3, -1},
               {1, 1, -1}, {0, 4, 0}, {6, 0, 0},  {0, 3, -1}};
  for (const auto &tc : cases) {
    // A field of 0 bounds nothing: the rows must then fit the file (here
    // they are made as large as the file's image in that direction).
    Image dst(tc.width > 0 ? tc.width : 6, tc.height > 0 ? tc.height : 4, 9);
    dst.record.width = tc.width;
    dst.record.height = tc.height;
    const Snapshot before(dst);
    EXPECT_EQ(my_LoadImage(&dst.record, p.c_str()), tc.result) << tc.width << " x " << tc.height;
    if (tc.result == 0) {
      EXPECT_EQ(dst.record.width, 6);
      EXPECT_EQ(dst.record.height, 4);
      for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(dst.plane[r][c], src.plane[r][c]);
    } else {
      before.expect_same(dst, std::to_string(tc.width) + " x " + std::to_string(tc.height));
    }
  }
}

TEST_F(BmpTest, FailedWriteOrCloseIsNotReportedAsSaved) {
  // /dev/full accepts the open and fails every write that reaches it: the
  // buffered bytes fail at the latest when the file is closed.
  Image small(5, 2, 1), large(600, 400, 2), two(5, 2, 3);
  two.record.channels = 2;
  for (const GreyImage *im : {&small.record, &large.record, &two.record})
    EXPECT_EQ(SaveImage("/dev/full", im), 0) << im->width << " x " << im->height;
}

TEST_F(BmpTest, LoaderTakesPixelsRightAfterThePaletteWhateverTheOffsetField) {
  const std::string p = path("offset.bmp");
  Image src(5, 3, 21);
  ASSERT_EQ(SaveImage(p.c_str(), &src.record), 1);
  std::vector<uint8_t> bytes = read_file(p);
  set_u32(bytes, 10, 2000);
  write_file(p, bytes);

  Image dst(5, 3, 0);
  ASSERT_EQ(my_LoadImage(&dst.record, p.c_str()), 0);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(dst.plane[r][c], src.plane[r][c]) << r << "," << c;
}

}  // namespace
