// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Localisation on real full frames of public research sensors, kept beside
// the project (../shared/realdev): the frames where earlier localisations
// went wrong.  Each must give a crop between the finger's own edges (neither
// edge at the border, the edges inside the frame), over the finger's
// visible length, 3/4 of the finger's width high.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>

#include "cli/image_io.hpp"
#include "roi/roi.hpp"

namespace {

struct RealCase {
  const char *frame;
  const char *fault;  // what went wrong before
  fvroi::RoiTurn turn;
  std::int32_t least_span;  // columns of the turned frame the span must cover
};

double q16(std::int64_t v) { return static_cast<double>(v) / 65536.0; }

// A checkout without the frames beside it (a clone elsewhere) skips these
// cases and says so, rather than failing on a missing file.
bool have_frames() {
  struct stat st {};
  return stat(FV_REALDEV_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(RealFrames, FingerBetweenItsOwnEdges) {
  if (!have_frames()) GTEST_SKIP() << "no real frames at " << FV_REALDEV_DIR;
  using fvroi::RoiTurn;
  const RealCase cases[] = {
      // 320 x 240, the finger across the whole width, a textured floor below.
      {"f1001_c1", "span stopped where the finger darkens (121 of 320 columns)", RoiTurn::kNone,
       260},
      {"f1022_c1", "span stopped where the finger darkens (89 columns)", RoiTurn::kNone, 260},
      {"f1003_c1", "span stopped where the finger darkens", RoiTurn::kNone, 260},
      {"f1017_c1", "the floor taken for finger: lower edge at the border", RoiTurn::kNone, 260},
      {"f1023_c1", "the floor taken for finger: lower edge at the border", RoiTurn::kNone, 260},
      {"f1036_c1", "the floor taken for finger: lower edge at the border", RoiTurn::kNone, 200},
      {"f1033_c1", "both edges at the border: refused as filling the frame", RoiTurn::kNone, 200},
      {"f1023_c3", "both edges at the border: refused as filling the frame", RoiTurn::kNone, 260},
      // The other sensors keep their crops.
      {"f0901_c1", "", RoiTurn::kNone, 500},
      {"f0902_c1", "", RoiTurn::kQuarterAnticlockwise, 300},
      {"f0904_c1", "", RoiTurn::kNone, 450},
      {"f0906_c1", "", RoiTurn::kNone, 260},
  };
  for (const RealCase &c : cases) {
    SCOPED_TRACE(std::string(c.frame) + (c.fault[0] != '\0' ? " (before: " : "") + c.fault +
                 (c.fault[0] != '\0' ? ")" : ""));
    const fvtool::Grey frame =
        fvtool::load_grey(std::string(FV_REALDEV_DIR) + "/" + c.frame + ".png");
    const fvroi::RoiResult r = fvroi::LocateFinger(frame.pixels.data(), frame.width, frame.height);
    ASSERT_EQ(r.status, fvroi::RoiStatus::kOk) << fvroi::RoiStatusMessage(r.status);
    EXPECT_EQ(r.turn, c.turn);
    EXPECT_FALSE(r.upper_at_border);
    EXPECT_FALSE(r.lower_at_border);
    EXPECT_GE(r.last_column - r.first_column + 1, c.least_span);
    for (const std::int32_t x : {r.first_column, r.last_column}) {
      EXPECT_GT(q16(r.upper.at_q16(x)), 4.0) << x;
      EXPECT_LT(q16(r.lower.at_q16(x)), r.turned_height - 5.0) << x;
    }
    EXPECT_NEAR(r.height, 0.75 * r.finger_across, 0.5);
    EXPECT_GE(r.confidence, 85);
    // The crop's corners lie between the fitted edges.
    for (const std::int32_t u : {0, r.width - 1}) {
      for (const std::int32_t v : {0, r.height - 1}) {
        std::int64_t xq = 0, yq = 0;
        r.crop_to_frame_q16(u, v, xq, yq);
        EXPECT_GT(yq, r.upper.at_q16(xq / 65536)) << u << ", " << v;
        EXPECT_LT(yq, r.lower.at_q16(xq / 65536)) << u << ", " << v;
      }
    }
  }
}

}  // namespace
