// End-to-end runs of `fingervein roi` and of `extract --roi` on full frames
// of known geometry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "roi/frame_fixture.hpp"

namespace {

struct Result {
  int code = -1;
  std::string out, err;
};

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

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
      EXPECT_EQ(std::system(("rm -rf " + quote(dir_)).c_str()), 0);
    }
  }

  static Result run(const std::vector<std::string> &args) {
    std::string cmd = quote(FV_TOOL_PATH);
    for (const std::string &a : args) cmd += " " + quote(a);
    const std::string out = dir_ + "/stdout.txt", err = dir_ + "/stderr.txt";
    cmd += " >" + quote(out) + " 2>" + quote(err);
    const int status = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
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
