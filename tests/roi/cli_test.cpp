// End-to-end runs of `fingervein roi` and of `extract --roi` on full frames
// of known geometry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  EXPECT_NEAR(crop.height, 110, 2);  // the finger's thickness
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

}  // namespace
