// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// End-to-end runs of `fingervein roi`, `extract --roi` and `eval --roi` on
// full frames of known geometry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/image_io.hpp"
#include "roi/frame_fixture.hpp"
#include "support/tool_process.hpp"

namespace {

using Result = fv_test::ToolResult;
using fv_test::exists;
using fv_test::quote;
using fv_test::read_text;

class RoiTool : public testing::Test {
 protected:
  static std::string dir_;

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/fvroi-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    roi_test::FrameLayout finger;
    finger.tilt = 0.06;
    finger.offset = 8;
    finger.tip = 360;
    roi_test::FrameLayout blank;
    blank.peak = blank.background;
    for (const auto &[name, layout] : {std::pair{"frame", finger}, std::pair{"blank", blank}}) {
      fvtool::Grey g;
      g.width = layout.width;
      g.height = layout.height;
      g.pixels = roi_test::draw_frame(layout);
      fvtool::save_png_grey(dir_ + "/" + name + ".png", g);
    }
    // The frame turned a quarter clockwise: the finger along the height, its
    // tip at the bottom.
    fvtool::Grey upright;
    upright.width = finger.height;
    upright.height = finger.width;
    const std::vector<std::uint8_t> along = roi_test::draw_frame(finger);
    for (std::int32_t y = 0; y < upright.height; ++y)
      for (std::int32_t x = 0; x < upright.width; ++x)
        upright.pixels.push_back(
            along[static_cast<std::size_t>(finger.height - 1 - x) * finger.width + y]);
    fvtool::save_png_grey(dir_ + "/upright.png", upright);
    // A dataset: finger 0 has four frames and a blank fifth capture (a
    // probe), finger 1 a blank first capture (an enrolment capture).
    ASSERT_EQ(mkdir((dir_ + "/set").c_str(), 0755), 0);
    for (int f = 0; f < 2; ++f) {
      for (int c = 0; c < (f == 0 ? 5 : 4); ++c) {
        roi_test::FrameLayout layout = (f == 0 && c == 4) || (f == 1 && c == 0) ? blank : finger;
        layout.seed = static_cast<std::uint32_t>(10 * f + c + 2);
        if (f == 1) layout.tilt = -0.03;
        fvtool::Grey g;
        g.width = layout.width;
        g.height = layout.height;
        g.pixels = roi_test::draw_frame(layout);
        fvtool::save_png_grey(
            dir_ + "/set/f000" + std::to_string(f) + "_c" + std::to_string(c) + ".png", g);
      }
    }
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) {
      EXPECT_TRUE(fv_test::remove_tree(dir_));
    }
  }

  static Result run(const std::vector<std::string> &args) {
    return fv_test::run_program(FV_TOOL_PATH, dir_, args);
  }

  static std::string path(const std::string &name) { return dir_ + "/" + name; }
};

std::string RoiTool::dir_;

TEST_F(RoiTool, WritesCropAndOverlay) {
  const Result r =
      run({"roi", path("frame.png"), "-o", path("crop.png"), "--overlay", path("overlay.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const fvtool::Grey crop = fvtool::load_grey(path("crop.png"));
  EXPECT_NEAR(crop.height, 0.75 * 110, 2);  // 3/4 of the finger's thickness
  EXPECT_GE(crop.width, 81);
  EXPECT_LT(crop.width, 360);  // the fingertip is cut off
  const fvtool::Grey overlay = fvtool::load_grey(path("overlay.png"));
  EXPECT_EQ(overlay.width, 400);
  EXPECT_EQ(overlay.height, 200);
  EXPECT_NE(r.out.find("finger crop"), std::string::npos) << r.out;
}

TEST_F(RoiTool, BlankFrameFailsWithOneLine) {
  const Result r = run({"roi", path("blank.png"), "-o", path("blank_crop.png"), "--overlay",
                        path("blank_overlay.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no finger found"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_FALSE(exists(path("blank_crop.png")));
  EXPECT_TRUE(exists(path("blank_overlay.png")));  // shows why
}

// `extract --roi FRAME` extracts exactly what `roi` crops.
TEST_F(RoiTool, ExtractWithRoiUsesTheCrop) {
  ASSERT_EQ(run({"roi", path("frame.png"), "-o", path("crop2.png")}).code, 0);
  const Result a = run({"extract", "--roi", path("frame.png"), "-o", path("frame.fvt")});
  ASSERT_EQ(a.code, 0) << a.err;
  const Result b = run({"extract", path("crop2.png"), "-o", path("crop.fvt")});
  ASSERT_EQ(b.code, 0) << b.err;
  const std::string ta = read_text(path("frame.fvt")), tb = read_text(path("crop.fvt"));
  EXPECT_EQ(ta.size(), 5776u);
  EXPECT_EQ(ta, tb);
  const Result c = run({"extract", "--roi", path("blank.png"), "-o", path("blank.fvt")});
  EXPECT_EQ(c.code, 2);
  EXPECT_NE(c.err.find("no finger found"), std::string::npos) << c.err;
  EXPECT_FALSE(exists(path("blank.fvt")));
}

// A frame along the height is cropped as the same frame along the width;
// the overlay shows the frame turned as the edge search saw it.
TEST_F(RoiTool, FingerAlongTheHeight) {
  ASSERT_EQ(run({"roi", path("frame.png"), "-o", path("along.png")}).code, 0);
  const Result r = run({"--verbose", "roi", path("upright.png"), "-o", path("upright_crop.png"),
                        "--overlay", path("upright_overlay.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("along the height, turned a quarter anticlockwise"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fingertip on the right"), std::string::npos) << r.out;
  const fvtool::Grey a = fvtool::load_grey(path("along.png"));
  const fvtool::Grey u = fvtool::load_grey(path("upright_crop.png"));
  EXPECT_EQ(u.width, a.width);
  EXPECT_EQ(u.height, a.height);
  EXPECT_EQ(u.pixels, a.pixels);
  const fvtool::Grey overlay = fvtool::load_grey(path("upright_overlay.png"));
  EXPECT_EQ(overlay.width, 400);
  EXPECT_EQ(overlay.height, 200);
}

// In `eval --roi` a frame whose finger is not found is a failure to
// acquire: counted, never extracted whole, never a probe, and a finger with
// one among its enrolment captures is not enrolled.
TEST_F(RoiTool, EvalCountsFailuresToAcquire) {
  const Result r = run({"eval", path("set"), "--roi", "--holdout", "0", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const nlohmann::json &acq = j["acquisition"];
  EXPECT_EQ(acq["failures_by_reason"]["finger not located"], 2) << acq.dump();
  ASSERT_EQ(acq["failed_captures"].size(), 2u) << acq.dump();
  EXPECT_NE(acq["failed_captures"][0]["capture"].get<std::string>().find("f0000_c4"),
            std::string::npos);
  EXPECT_NE(acq["failed_captures"][1]["capture"].get<std::string>().find("f0001_c0"),
            std::string::npos);
  const nlohmann::json &enrol = j["enrolment"];
  EXPECT_EQ(enrol["fte"]["count"], 1);
  EXPECT_EQ(enrol["fte"]["trials"], 2);
  ASSERT_EQ(enrol["not_enrolled_fingers"].size(), 1u) << enrol.dump();
  EXPECT_EQ(enrol["not_enrolled_fingers"][0]["finger"], "f0001");
  // Finger 0's fourth capture is its only probe that is searched; the
  // unlocated fifth is never searched and counts as a miss of its mated
  // search.
  const nlohmann::json &id = j["identification"];
  EXPECT_EQ(id["correct"], 1) << id.dump();
  EXPECT_EQ(id["mated_fta"], 1) << id.dump();
  EXPECT_EQ(j["verification"]["genuine_pairs"], 1);
}

}  // namespace
