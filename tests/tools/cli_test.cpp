// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// End-to-end runs of the fingervein tool on a tiny synthetic dataset.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "cli/templates.hpp"
#include "eval/evaluation.hpp"
#include "eval/scores.hpp"
#include "support/tool_process.hpp"
#include "tools/tool_fixture.hpp"

namespace {

using Result = fv_test::ToolResult;
using fv_test::exists;
using fv_test::quote;
using fv_test::read_text;

long file_size(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

class Tool : public fv_test::ToolSuite<Tool> {
 protected:
  // Small captures with modest placement changes: every finger enrols.
  static void SetUpTestSuite() { make_dataset("fvtool-test", 4); }
};

TEST_F(Tool, SynthIsDeterministicForASeed) {
  const std::vector<std::string> names = {"f0000_c0.png", "f0000_c1.png", "f0001_c0.png",
                                          "f0001_c1.png"};
  const std::pair<const char *, const char *> runs[] = {
      {"synth_a", "9"}, {"synth_b", "9"}, {"synth_c", "10"}};
  for (const auto &r : runs) {
    ASSERT_EQ(run({"synth", "-o", path(r.first), "--fingers", "2", "--captures", "2", "--seed",
                   r.second, "--threads", r.first[6] == 'b' ? "1" : "3"})
                  .code,
              0);
  }
  for (const std::string &n : names) {
    const std::string a = read_text(path("synth_a/" + n));
    ASSERT_FALSE(a.empty()) << n;
    EXPECT_EQ(a, read_text(path("synth_b/" + n))) << n;
    EXPECT_NE(a, read_text(path("synth_c/" + n))) << n;
  }
  EXPECT_TRUE(exists(path("synth_a/synth.json")));
  EXPECT_FALSE(exists(path("synth_a/f0002_c0.png")));
}

TEST_F(Tool, EveryLosslessImageFormatGivesTheSameTemplate) {
  std::string reference;
  for (const char *format : {"png", "bmp", "bmp8", "pgm", "jpg"}) {
    const std::string fmt = format;
    const std::string out = path("format_" + fmt);
    ASSERT_EQ(run({"synth", "-o", out, "--fingers", "1", "--captures", "1", "--format", fmt}).code,
              0);
    const std::string ext = fmt == "bmp8" ? "bmp" : fmt;
    const Result r = run({"extract", out + "/f0000_c0." + ext, "-o", out + "/t.fvt"});
    ASSERT_EQ(r.code, 0) << fmt << ": " << r.err;
    const std::string t = read_text(out + "/t.fvt");
    ASSERT_EQ(t.size(), 5776u) << fmt;
    if (reference.empty()) reference = t;
    if (fmt != "jpg") {  // JPEG is lossy
      EXPECT_EQ(t, reference) << fmt;
    }
    if (fmt == "bmp8") {
      // The same BMP stored top-down (a negative height, rows from the top).
      std::string b = read_text(out + "/f0000_c0.bmp");
      const auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
      };
      const uint32_t offset = le32(10), width = le32(18), height = le32(22);
      const size_t stride = (width + 3) / 4 * 4;
      std::string flipped = b.substr(0, offset);
      for (uint32_t row = height; row-- > 0;) flipped += b.substr(offset + row * stride, stride);
      const uint32_t negative = ~height + 1;
      for (int k = 0; k < 4; ++k) flipped[22 + k] = static_cast<char>((negative >> (8 * k)) & 0xFF);
      std::ofstream(out + "/top_down.bmp", std::ios::binary) << flipped;
      const Result td = run({"extract", out + "/top_down.bmp", "-o", out + "/td.fvt"});
      ASSERT_EQ(td.code, 0) << "top-down BMP: " << td.err;
      EXPECT_EQ(read_text(out + "/td.fvt"), reference) << "top-down BMP";
    }
  }
}

TEST_F(Tool, ExtractWritesTemplatesAndInfoChecksTheirFraming) {
  const Result one = run({"extract", image(0, 0), "-o", path("one.fvt")});
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(file_size(path("one.fvt")), 5776);
  // The library's diagnostic lines stay off the tool's standard output.
  EXPECT_EQ(one.out.find("AvgGray"), std::string::npos) << one.out;

  const Result many = run({"extract", image(0, 1), image(1, 1), "-o", path("many")});
  ASSERT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(file_size(path("many/f0000_c1.fvt")), 5776);
  EXPECT_EQ(file_size(path("many/f0001_c1.fvt")), 5776);

  const Result info = run({"info", path("one.fvt")});
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("framing: ok"), std::string::npos) << info.out;

  // A changed body byte breaks the CRC.
  std::string bytes = read_text(path("one.fvt"));
  bytes[100] = static_cast<char>(bytes[100] ^ 0x10);
  std::ofstream(path("damaged.fvt"), std::ios::binary) << bytes;
  const Result bad = run({"info", path("damaged.fvt")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("MISMATCH"), std::string::npos) << bad.out;
}

TEST_F(Tool, EnrolVerifyAndIdentifyOneFinger) {
  // Templates and images mix freely as enrolment captures.
  ASSERT_EQ(run({"extract", image(0, 1), "-o", path("f0c1.fvt")}).code, 0);
  const Result enrol =
      run({"enrol", image(0, 0), path("f0c1.fvt"), image(0, 2), "-o", path("f0.fvr")});
  ASSERT_EQ(enrol.code, 0) << enrol.err;
  EXPECT_EQ(file_size(path("f0.fvr")), 17328);
  EXPECT_EQ(run({"info", path("f0.fvr")}).code, 0);

  const Result genuine = run({"verify", image(0, 3), path("f0.fvr")});
  EXPECT_EQ(genuine.code, 0) << genuine.out;
  EXPECT_NE(genuine.out.find("decision: match"), std::string::npos) << genuine.out;
  EXPECT_NE(genuine.out.find("decision distance: "), std::string::npos);

  const Result impostor = run({"verify", image(1, 3), path("f0.fvr")});
  EXPECT_EQ(impostor.code, 1) << impostor.out;
  EXPECT_NE(impostor.out.find("decision: no match"), std::string::npos) << impostor.out;

  const Result none = run({"identify", image(2, 3), path("f0.fvr")});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out.rfind("no match (nearest: record 1, decision distance ", 0), 0u) << none.out;

  // With --json: the same decision and distances as verify's, for a match
  // and for a non-match.
  for (int finger : {0, 1}) {
    const Result id = run({"identify", image(finger, 3), path("f0.fvr"), "--json"});
    const Result v = run({"verify", image(finger, 3), path("f0.fvr"), "--json"});
    const nlohmann::json a = nlohmann::json::parse(id.out), b = nlohmann::json::parse(v.out);
    EXPECT_EQ(id.code, finger == 0 ? 0 : 1) << id.out;
    EXPECT_EQ(v.code, id.code) << v.out;
    EXPECT_EQ(a["match"], finger == 0);
    EXPECT_EQ(a["match"], b["match"]);
    EXPECT_EQ(a["nearest_record"], 1);
    EXPECT_EQ(a["record"], finger == 0 ? nlohmann::json(1) : nlohmann::json());
    EXPECT_EQ(a["decision_raw"], b["decision_raw"]);
    EXPECT_EQ(a["templates"], b["templates"]);
    EXPECT_EQ(b["blank_probe"], false);
  }
}

TEST_F(Tool, EnrolmentWithABlankCaptureSaysWhich) {
  fvtool::Grey flat;
  flat.width = 320;
  flat.height = 128;
  flat.pixels.assign(320 * 128, 128);
  fvtool::save_png_grey(path("blank.png"), flat);
  const Result r = run({"enrol", image(0, 0), path("blank.png"), image(0, 2), "-o", path("b.fvr")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "fingervein: enrolment rejected: capture 2 has no vein pixel\n");
  EXPECT_FALSE(exists(path("b.fvr")));
  ASSERT_EQ(run({"enrol", image(0, 0), image(0, 1), image(0, 2), "-o", path("b0.fvr")}).code, 0);
  // A blank probe is a failed capture, not a negative answer: an error
  // that says so, for identify and verify alike.
  for (const char *command : {"identify", "verify"}) {
    const Result r2 = run({command, path("blank.png"), path("b0.fvr"), "--json"});
    EXPECT_EQ(r2.code, 2) << command;
    EXPECT_NE(r2.err.find("holds no vein pixel"), std::string::npos) << command << ": " << r2.err;
    EXPECT_EQ(r2.out, "") << command;
  }
}

TEST_F(Tool, RejectedEnrolmentWritesNothing) {
  const Result r = run({"enrol", image(0, 0), image(1, 0), image(2, 0), "-o", path("mixed.fvr")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("rejected"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(path("mixed.fvr")));
}

TEST_F(Tool, GalleryBuildAndIdentifyEveryFinger) {
  const Result build = run({"gallery", "build", images_, "-o", path("all.fvg")});
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_EQ(file_size(path("all.fvg")), 4 * 17328);
  const nlohmann::json index = nlohmann::json::parse(read_text(path("all.fvg.json")));
  ASSERT_EQ(index["records"].size(), 4u);
  for (int f = 0; f < 4; ++f) {
    const std::string name = "f000" + std::to_string(f);
    EXPECT_EQ(index["records"][static_cast<size_t>(f)]["finger"], name);
    const Result id = run({"identify", image(f, 3), path("all.fvg")});
    EXPECT_EQ(id.code, 0) << name;
    EXPECT_EQ(
        id.out.rfind(
            "match: " + name + " (record " + std::to_string(f + 1) + "), decision distance ", 0),
        0u)
        << id.out;
  }
  // A gallery record can be verified by number.
  EXPECT_EQ(run({"verify", image(2, 3), path("all.fvg"), "--number", "3"}).code, 0);
  EXPECT_EQ(run({"verify", image(2, 3), path("all.fvg")}).code, 2);  // which record?
}

TEST_F(Tool, ShowDrawsTheTemplateOverItsImage) {
  ASSERT_EQ(run({"extract", image(3, 0), "-o", path("show.fvt")}).code, 0);
  const Result r = run(
      {"show", path("show.fvt"), "--image", image(3, 0), "--scale", "2", "-o", path("show.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const fvtool::Grey png = fvtool::load_grey(path("show.png"));
  EXPECT_EQ(png.width, 160 * 2 + 20);
  EXPECT_GT(png.height, 2 * 64 * 2);
}

TEST_F(Tool, ErrorsGiveOneLineAndExitCodeTwo) {
  std::ofstream(path("short.fvt"), std::ios::binary) << std::string(5000, 'x');
  std::ofstream(path("short.fvr"), std::ios::binary) << std::string(17000, 'x');
  fvtool::Grey tiny;
  tiny.width = 80;
  tiny.height = 40;
  tiny.pixels.assign(80 * 40, 100);
  fvtool::save_png_grey(path("tiny.png"), tiny);
  ASSERT_EQ(system(("mkdir -p " + quote(path("empty"))).c_str()), 0);
  std::ofstream(path("empty.pgm"), std::ios::binary) << "P5\n96 0\n255\n";
  std::ofstream(path("long.pgm"), std::ios::binary) << std::string("P54999999999\x80", 13);
  // One Huffman table whose 16 code-length counts say 512 symbols.
  std::ofstream(path("bad.jpg"), std::ios::binary)
      << std::string("\xFF\xD8\xFF\xC4\x00\x13\x00", 7) << std::string(16, '\x20')
      << std::string("\xFF\xD9", 2);
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"extract", path("missing.png"), "-o", path("x.fvt")}, "cannot open"},
      {{"identify", image(0, 3), path("missing.fvg")}, "cannot open"},
      {{"info", path("short.fvt")}, "wrong-sized"},
      {{"verify", path("short.fvt"), path("f0.fvr")}, "wrong-sized template"},
      {{"verify", image(0, 3), path("short.fvr")}, "wrong-sized record"},
      {{"extract", path("tiny.png"), "-o", path("tiny.fvt")}, "image too small"},
      {{"eval", path("empty")}, "no capture files"},
      // Huffman symbol counts above 256 would overrun the JPEG decoder.
      {{"extract", path("bad.jpg"), "-o", path("bad.fvt")}, "corrupt JPEG"},
      {{"extract", path("empty.pgm"), "-o", path("empty.fvt")}, "without pixels"},
      // A ten-digit header number would overflow the PGM decoder's int.
      {{"extract", path("long.pgm"), "-o", path("long.fvt")}, "header number too long"},
  };
  for (const Case &c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(exists(path("tiny.fvt")));
  // Several images: one bad image means no template is written at all.
  EXPECT_EQ(run({"extract", image(0, 0), path("tiny.png"), "-o", path("partial")}).code, 2);
  EXPECT_FALSE(exists(path("partial/f0000_c0.fvt")));
}

TEST_F(Tool, EvalIsIdenticalForAnyThreadCount) {
  const Result one = run({"--threads", "1", "eval", images_, "--json", "--plot", path("det.png"),
                          "--json-out", path("summary.json")});
  ASSERT_EQ(one.code, 0) << one.err;
  const Result four = run({"eval", images_, "--json", "--threads", "4"});
  ASSERT_EQ(four.code, 0) << four.err;
  nlohmann::json a = nlohmann::json::parse(one.out), b = nlohmann::json::parse(four.out);
  EXPECT_EQ(a["timing"]["threads"], 1);
  EXPECT_EQ(b["timing"]["threads"], 4);
  for (nlohmann::json *j : {&a, &b}) {
    j->erase("timing");
    j->erase("files");
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(nlohmann::json::parse(read_text(path("summary.json")))["protocol"]["fingers"], 4);
  EXPECT_EQ(a["protocol"]["enrolment_fingers"], 4);  // no hold-out below 5 fingers
  EXPECT_EQ(a["acquisition"]["fta"]["count"], 0);
  EXPECT_EQ(a["enrolment"]["fte"]["count"], 0);
  EXPECT_EQ(a["enrolment"]["fte"]["trials"], 4);
  EXPECT_EQ(a["identification"]["mated_searches"], 4);
  EXPECT_EQ(a["identification"]["fnir"]["count"], 0);
  EXPECT_EQ(a["identification"]["fnir"]["interval"], "rule of three, one-sided 95%");
  EXPECT_EQ(a["version"]["protocol"], fveval::kProtocolVersion);
  EXPECT_EQ(a["version"]["tool"], std::string("fingervein ") + fv_version());
  // Nothing was searched without a match: no non-mated search, no FPIR.
  EXPECT_TRUE(a["identification"]["fpir"]["rate"].is_null());
  EXPECT_EQ(a["verification"]["genuine_pairs"], 4);
  EXPECT_EQ(a["verification"]["impostor_pairs"], 12);
  // 12 impostor pairs resolve neither FMR 1 % nor 0.1 %.
  for (const nlohmann::json &op : a["verification"]["fnmr_at_fmr"]) EXPECT_FALSE(op["resolved"]);
  for (const char *f :
       {"det.png", "det.svg", "det_roc.png", "det_roc.svg", "det_hist.png", "det_hist.svg"})
    EXPECT_GT(file_size(path(f)), 100) << f;
}

// A dataset with captures that cannot be acquired: one that is not an image,
// one blank (no vein pixel) and, for --roi, a frame without a finger.
class EvalFailures : public Tool {
 protected:
  static std::string copy_dataset(const std::string &name) {
    const std::string d = path(name);
    EXPECT_EQ(
        system(("rm -rf " + quote(d) + " && cp -r " + quote(images_) + " " + quote(d)).c_str()), 0);
    return d;
  }
  static void blank(const std::string &file, int width, int height, uint8_t value) {
    fvtool::Grey g;
    g.width = width;
    g.height = height;
    g.pixels.assign(static_cast<size_t>(width * height), value);
    fvtool::save_png_grey(file, g);
  }
};

TEST_F(EvalFailures, UnreadableAndBlankCapturesAreFailuresToAcquire) {
  const std::string d = copy_dataset("fta");
  std::ofstream(d + "/f0001_c1.png", std::ios::binary) << "not an image";
  blank(d + "/f0002_c0.png", 240, 96, 128);
  nlohmann::json at[2];
  for (int k = 0; k < 2; ++k) {
    const Result r = run({"eval", d, "--json", "--attempts", k == 0 ? "3" : "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    at[k] = nlohmann::json::parse(r.out);
  }
  const nlohmann::json &acq = at[0]["acquisition"];
  EXPECT_EQ(acq["fta"]["count"], 2);
  EXPECT_EQ(acq["fta"]["trials"], 16);
  EXPECT_EQ(acq["failures_by_reason"]["unreadable"], 1);
  EXPECT_EQ(acq["failures_by_reason"]["no vein pixel"], 1);
  EXPECT_EQ(acq["failed_captures"][0]["capture"], "f0001_c1");
  EXPECT_EQ(acq["failed_captures"][1]["capture"], "f0002_c0");
  // Three attempts leave both fingers two acquired captures: not enrolled.
  EXPECT_EQ(at[0]["enrolment"]["fte"]["count"], 2);
  EXPECT_EQ(at[0]["enrolment"]["too_few_usable"], 2);
  EXPECT_EQ(at[0]["enrolment"]["fusions"], 2);
  // A fourth attempt enrols them from the three acquired captures; nothing
  // is left of them to search with.
  EXPECT_EQ(at[1]["enrolment"]["fte"]["count"], 0);
  EXPECT_EQ(at[1]["enrolment"]["enrolled_fingers"][1]["captures"], nlohmann::json({0, 2, 3}));
  EXPECT_EQ(at[1]["enrolment"]["enrolled_fingers"][2]["captures"], nlohmann::json({1, 2, 3}));
  EXPECT_EQ(at[1]["identification"]["mated_searches"], 2);
  EXPECT_EQ(at[1]["enrolment"]["attempts"], 4);
  // The text report names the unreadable capture and carries on.
  const Result text = run({"eval", d});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("unreadable: " + d + "/f0001_c1.png"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("failure to acquire (FTA)             2/16 = 12.50%"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("FNMR at FMR 0.1%                     n/a (needs 3000"),
            std::string::npos)
      << text.out;
}

TEST_F(EvalFailures, FrameWithoutFingerIsNeverExtractedWhole) {
  const std::string d = path("frames");
  ASSERT_EQ(run({"synth", "-o", d, "--fingers", "3", "--captures", "4", "--seed", "5",
                 "--full-frame", "--rotation", "0.5", "--roll", "1"})
                .code,
            0);
  blank(d + "/f0000_c3.png", 640, 320, 12);
  const Result r = run({"eval", d, "--roi", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["acquisition"]["fta"]["count"], 1);
  EXPECT_EQ(j["acquisition"]["failures_by_reason"]["finger not located"], 1);
  EXPECT_EQ(j["acquisition"]["failed_captures"][0]["capture"], "f0000_c3");
  // That frame was f0000's only search: counted as a mated FTA, a miss.
  EXPECT_EQ(j["identification"]["mated_fta"], 1);
  EXPECT_EQ(j["timing"]["images_extracted"], 11);
}

TEST_F(Tool, EvalOfTemplatesHasNoExtractionThroughput) {
  std::vector<std::string> args = {"extract"};
  for (int f = 0; f < 4; ++f)
    for (int c = 0; c < 4; ++c) args.push_back(image(f, c));
  args.push_back("-o");
  args.push_back(path("fvt"));
  ASSERT_EQ(run(args).code, 0);
  const Result r = run({"eval", path("fvt")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("extraction                           n/a"), std::string::npos) << r.out;
  const nlohmann::json j = nlohmann::json::parse(run({"eval", path("fvt"), "--json"}).out);
  EXPECT_TRUE(j["timing"]["extractions_per_second"].is_null());
  EXPECT_EQ(j["timing"]["images_extracted"], 0);
}

TEST_F(Tool, ScoreFileGivesTheReportsEer) {
  const Result r =
      run({"eval", images_, "--json", "--holdout", "1", "--scores", path("scores.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  std::istringstream in(read_text(path("scores.txt")));
  std::string claimed, real, probe;
  double score = 0;
  std::vector<double> genuine, impostor;
  while (in >> claimed >> real >> probe >> score) {
    EXPECT_EQ(probe.compare(0, real.size() + 2, real + "_c"), 0) << probe;
    (claimed == real ? genuine : impostor).push_back(-score);
  }
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(genuine.size(), j["verification"]["genuine_pairs"].get<size_t>());
  EXPECT_EQ(impostor.size(), j["verification"]["impostor_pairs"].get<size_t>());
  ASSERT_TRUE(j["verification"]["eer"]["resolved"]);
  EXPECT_DOUBLE_EQ(fveval::eer_figure(genuine, impostor).eer,
                   j["verification"]["eer"]["rate"].get<double>());
  // Five columns: the model label names the record's three captures.
  ASSERT_EQ(run({"eval", images_, "--holdout", "1", "--scores", path("scores5.txt"),
                 "--scores-format", "5"})
                .code,
            0);
  std::istringstream five(read_text(path("scores5.txt")));
  std::string model;
  ASSERT_TRUE(five >> claimed >> model >> real >> probe >> score);
  EXPECT_EQ(model, claimed + "_c0+c1+c2");
  EXPECT_EQ(run({"eval", images_, "--scores", path("s.txt"), "--scores-format", "3"}).code, 2);
}

// --reference: a run's four calibration figures against another report's
// intervals, and its impostor pairs below the other's closest; a run is
// inside its own, and a file that is no report is an error.
TEST_F(Tool, ReferenceReportComparesMediansFteFnmrAndTheImpostorTail) {
  ASSERT_EQ(run({"eval", images_, "--json-out", path("reference.json")}).code, 0);
  const Result r = run({"eval", images_, "--json", "--reference", path("reference.json")});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json check = nlohmann::json::parse(r.out)["reference_check"];
  ASSERT_EQ(check["figures"].size(), 4u);
  EXPECT_TRUE(check["all_inside"]) << check.dump(2);
  EXPECT_EQ(check["figures"][0]["figure"], "genuine median distance");
  EXPECT_EQ(check["figures"][0]["value"], check["figures"][0]["reference"]);
  const nlohmann::json &own = check["impostor_tail"];
  EXPECT_EQ(own["count"], 0) << own.dump(2);  // none below its own closest
  EXPECT_EQ(own["pairs"], own["reference_pairs"]);
  EXPECT_TRUE(own["as_far_apart"]);
  // A reference whose closest impostor pair lies beyond every pair of this
  // run: all of them are closer than it allows, which fails the check.
  nlohmann::json far = nlohmann::json::parse(read_text(path("reference.json")));
  far["verification"]["impostor_distance"]["min"] = 9.0;
  std::ofstream(path("far.json")) << far.dump();
  const Result closer = run({"eval", images_, "--json", "--reference", path("far.json")});
  ASSERT_EQ(closer.code, 0) << closer.err;
  const nlohmann::json tail = nlohmann::json::parse(closer.out)["reference_check"];
  EXPECT_EQ(tail["impostor_tail"]["count"], tail["impostor_tail"]["pairs"]);
  EXPECT_FALSE(tail["impostor_tail"]["as_far_apart"]);
  EXPECT_FALSE(tail["all_inside"]);
  // The bound: the share of a distribution below which all n of the
  // reference's pairs lie only with 5 % chance (about 3 / n).
  const double n = own["reference_pairs"].get<double>();
  const double bound = tail["impostor_tail"]["reference_bound"].get<double>();
  EXPECT_NEAR(std::pow(1.0 - bound, n), 0.05, 1e-9);
  // A reference whose FNMR interval lies above this run's FNMR of 0.
  nlohmann::json other = nlohmann::json::parse(read_text(path("reference.json")));
  other["verification"]["fnmr"]["ci95"] = {0.1, 0.3};
  std::ofstream(path("other.json")) << other.dump();
  const Result text = run({"eval", images_, "--reference", path("other.json")});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("false non-match rate (FNMR)          0.00% (reference 0.00%, 10.00% - "
                          "30.00%): OUTSIDE"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("all inside                           no"), std::string::npos);
  std::ofstream(path("not.json")) << "fingervein";
  const Result bad = run({"eval", images_, "--reference", path("not.json")});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("not a JSON report"), std::string::npos) << bad.err;
}

TEST_F(Tool, ExplainImageWritesPlanesWhoseLastAreTheTemplate) {
  const std::string out = path("explain_image");
  const Result explained = run({"explain", image(1, 2), "-o", out});
  ASSERT_EQ(explained.code, 0) << explained.err;
  ASSERT_EQ(run({"extract", image(1, 2), "-o", path("explained.fvt")}).code, 0);
  const std::string t = read_text(path("explained.fvt"));
  ASSERT_EQ(t.size(), 5776u);
  const fvtool::Planes planes = fvtool::unpack(reinterpret_cast<const uint8_t *>(t.data()));
  const nlohmann::json j = nlohmann::json::parse(read_text(out + "/stages.json"));
  ASSERT_EQ(j["stages"].size(), 15u);
  for (const nlohmann::json &s : j["stages"])
    EXPECT_TRUE(exists(out + "/" + s["file"].get<std::string>())) << s["file"];
  EXPECT_GT(file_size(out + "/contact_sheet.png"), 1000);
  EXPECT_TRUE(j["emptied_by"].is_null());
  // The PNGs are in the image's orientation: the rotated image is the
  // source itself, and plane [r][c] is pixel (159 - r, c).
  const fvtool::Grey source = fvtool::load_grey(image(1, 2));
  EXPECT_EQ(fvtool::load_grey(out + "/01_rotated.png").pixels, source.pixels);
  const fvtool::Grey vein = fvtool::load_grey(out + "/15_spurs_cleared.png");
  const fvtool::Grey dir = fvtool::load_grey(out + "/08_direction.png");
  ASSERT_EQ(vein.width, 160);
  ASSERT_EQ(vein.height, 64);
  int veins = 0;
  for (int r = 0; r < 160; ++r) {
    for (int c = 0; c < 64; ++c) {
      const size_t px = static_cast<size_t>(c * 160 + 159 - r),
                   pl = static_cast<size_t>(r * 64 + c);
      EXPECT_EQ(vein.pixels[px] != 0, planes.vein[pl] != 0) << r << "," << c;
      EXPECT_EQ((dir.pixels[px] - 16) / 32, planes.direction[pl]) << r << "," << c;
      veins += planes.vein[pl];
    }
  }
  EXPECT_EQ(j["skeleton_pixels"], veins);
  EXPECT_EQ(j["stages"][14]["vein_pixels"], veins);
  // A blank capture names the stage that left no vein pixel.
  fvtool::Grey flat;
  flat.width = 240;
  flat.height = 96;
  flat.pixels.assign(240 * 96, 128);
  fvtool::save_png_grey(path("flat.png"), flat);
  const Result blank = run({"explain", path("flat.png"), "-o", path("explain_flat"), "--json"});
  ASSERT_EQ(blank.code, 0) << blank.err;
  const nlohmann::json b = nlohmann::json::parse(blank.out);
  EXPECT_EQ(b["skeleton_pixels"], 0);
  ASSERT_TRUE(b["emptied_by"].is_string());
  const Result text = run({"explain", path("flat.png"), "-o", path("explain_flat")});
  EXPECT_NE(text.out.find("skeleton: empty; stage"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(b["emptied_by"].get<std::string>()), std::string::npos) << text.out;
}

TEST_F(Tool, ExplainPairFollowsTheCascadeToVerifysDecision) {
  ASSERT_EQ(run({"enrol", image(2, 0), image(2, 1), image(2, 2), "-o", path("f2.fvr")}).code, 0);
  for (int finger : {2, 3}) {
    const std::string out = path("explain_pair" + std::to_string(finger));
    const Result r = run({"explain", image(finger, 3), path("f2.fvr"), "--json", "-o", out});
    const Result v = run({"verify", image(finger, 3), path("f2.fvr")});
    EXPECT_EQ(r.code, v.code) << finger;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["match"], v.code == 0);
    // verify's first line: "decision distance: D (raw N)".
    const std::string first = v.out.substr(0, v.out.find('\n'));
    EXPECT_NE(first.find("(raw " + std::to_string(j["decision"].get<unsigned long long>()) + ")"),
              std::string::npos)
        << v.out;
    EXPECT_TRUE(j["coarse"]["best_shift_found"]);
    for (const nlohmann::json &t : j["templates"]) EXPECT_TRUE(t["consistent"]);
    EXPECT_GT(file_size(out + "/alignment.png"), 1000);
    EXPECT_EQ(nlohmann::json::parse(read_text(out + "/cascade.json"))["decision"], j["decision"]);
  }
  const Result text = run({"explain", image(2, 3), path("f2.fvr")});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("second stage (CompareSecond)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("<= 1.49: match"), std::string::npos) << text.out;
  // Wrong use: an image without a directory, a gallery without a number.
  EXPECT_EQ(run({"explain", image(2, 3)}).code, 2);
  ASSERT_EQ(run({"gallery", "build", images_, "-o", path("explain.fvg")}).code, 0);
  EXPECT_EQ(run({"explain", image(2, 3), path("explain.fvg")}).code, 2);
  EXPECT_EQ(run({"explain", image(2, 3), path("explain.fvg"), "-n", "3"}).code, 0);
}

TEST_F(Tool, VerboseSendsLibraryDiagnosticsToStderr) {
  const Result r = run({"--verbose", "extract", image(1, 0), "-o", path("verbose.fvt")});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("AvgGray"), std::string::npos);
  EXPECT_EQ(r.out.find("AvgGray"), std::string::npos);
}

}  // namespace

namespace {

// `assess`: the score and the reason of each capture, exit 1 when one is to
// be retaken; every measure with --json.
TEST_F(EvalFailures, AssessRatesCapturesAndSaysWhatToDo) {
  const Result good = run({"assess", "--crop", image(0, 0)});
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_NE(good.out.find(": quality "), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("(good capture)"), std::string::npos) << good.out;
  blank(path("dark.png"), 320, 128, 4);
  const Result dark = run({"assess", "--crop", "--json", image(0, 1), path("dark.png")});
  EXPECT_EQ(dark.code, 1) << dark.err;
  const nlohmann::json j = nlohmann::json::parse(dark.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["retake"], false);
  EXPECT_EQ(j[1]["retake"], true);
  EXPECT_EQ(j[1]["reason"], "too dark");
  EXPECT_EQ(j[1]["score"], 0);
  EXPECT_EQ(j[1]["marks"].size(), 8u);
  // A full frame without a finger.
  blank(path("empty.png"), 400, 240, 20);
  const Result none = run({"assess", path("empty.png")});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("quality 0 (no finger)"), std::string::npos) << none.out;
  EXPECT_EQ(run({"assess", path("nothing-here.png")}).code, 2);
}

}  // namespace
