// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `eval --layout`: the public databases in their own folder layouts, from a
// tree of links that gives each real development frame its original path
// (index.tsv beside the frames).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "eval/layouts.hpp"
#include "tools/tool_fixture.hpp"

namespace {

using nlohmann::json;

// One row of index.tsv. `name` is a file directly in FV_REALDEV_DIR and `path` is where that frame
// sat inside its database's own tree.
struct Frame {
  std::string name, dataset, path;
};

// Without an index file the first getline fails and the result is empty, which SetUp turns into a
// skip. Width, height and repo are read only to step past their columns.
std::vector<Frame> realdev_index() {
  std::vector<Frame> frames;
  std::ifstream in(std::string(FV_REALDEV_DIR) + "/index.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string name, dataset, w, h, repo, path;
    // The last read has no tab delimiter, so the path takes the rest of the line. A row with fewer
    // than six columns, or with an empty path, fails one of the reads and is dropped.
    if (std::getline(cols, name, '\t') && std::getline(cols, dataset, '\t') &&
        std::getline(cols, w, '\t') && std::getline(cols, h, '\t') &&
        std::getline(cols, repo, '\t') && std::getline(cols, path))
      frames.push_back({name, dataset, path});
  }
  return frames;
}

// Makes the parent directories of `path`, not its last component: "/a/b/c.bmp" makes "/a" and
// "/a/b". The search starts at 1 so that the leading slash does not give an empty name. EEXIST is
// accepted because many frames share folders.
bool make_dirs(const std::string &path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    if (mkdir(path.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return true;
}

class EvalLayouts : public fv_test::ToolSuite<EvalLayouts> {
 protected:
  // Filled once for the suite and only read by the tests.
  static inline std::vector<Frame> frames_;
  static void SetUpTestSuite() {
    dir_ = fv_test::make_scratch_dir("fvtool-layouts");
    frames_ = realdev_index();
    // Each dataset's frames under <dataset>/ at their original path.
    for (const Frame &f : frames_) {
      const std::string link = dir_ + "/" + f.dataset + "/" + f.path;
      ASSERT_TRUE(make_dirs(link));
      // symlink does not replace an existing name, so two index rows with the same dataset and
      // path fail here. The target is stored as text, so a relative FV_REALDEV_DIR would be
      // resolved from the link's own folder.
      ASSERT_EQ(symlink((std::string(FV_REALDEV_DIR) + "/" + f.name).c_str(), link.c_str()), 0)
          << link;
    }
  }
  void SetUp() override {
    if (frames_.empty()) GTEST_SKIP() << "no real development frames at " << FV_REALDEV_DIR;
  }
  // Returns a null value when the tool fails, so callers must test is_null before they index the
  // result. EXPECT is used because ASSERT cannot return from a function that has a value.
  static json eval(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--threads", "4", "eval"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--roi", "--json", "--bootstrap", "200"});
    const fv_test::ToolResult r = run(all);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? json::parse(r.out) : json();
  }
};

// The SDUMLA-HMT frames as distributed give the figures of the same frames
// named fNNNN_cK in the layout's finger order: only the names differ.
TEST_F(EvalLayouts, DatabaseLayoutGivesTheFiguresOfTheFlatNames) {
  const fveval::Layout layout("sdumla-hmt");
  // The map sorts by subject number, then by finger name, and the flat numbers below follow that
  // order.
  std::map<std::pair<long, std::string>, std::vector<std::pair<int, std::string>>> fingers;
  for (const Frame &f : frames_) {
    std::string finger;
    long subject = 0;
    int number = 0;
    if (f.dataset != "SDUMLA-HMT") continue;
    ASSERT_TRUE(layout.match(f.path, finger, subject, number)) << f.path;
    fingers[{subject, finger}].emplace_back(number, f.name);
  }
  // Without this floor, two empty results would compare equal and the test would pass on nothing.
  ASSERT_GT(fingers.size(), 5u);
  const std::string flat = path("flat");
  ASSERT_EQ(mkdir(flat.c_str(), 0755), 0);
  int k = 0;
  for (const auto &finger : fingers) {
    for (const auto &c : finger.second) {
      // Counting from 1000 keeps four digits, so names sort as numbers do: the first finger is
      // f1000, the thirteenth f1012. The capture number is the one the layout read from the path.
      const std::string link =
          flat + "/f" + std::to_string(1000 + k) + "_c" + std::to_string(c.first) + ".png";
      ASSERT_EQ(symlink((std::string(FV_REALDEV_DIR) + "/" + c.second).c_str(), link.c_str()), 0);
    }
    ++k;
  }
  const json a = eval({path("SDUMLA-HMT"), "--layout", "sdumla-hmt"});
  const json b = eval({flat});
  ASSERT_FALSE(a.is_null() || b.is_null());
  EXPECT_EQ(a["layout"], "sdumla-hmt");
  EXPECT_EQ(a["protocol"]["fingers"], fingers.size());
  EXPECT_EQ(a["acquisition"]["captures"], b["acquisition"]["captures"]);
  EXPECT_EQ(a["acquisition"]["fta"], b["acquisition"]["fta"]);
  EXPECT_EQ(a["enrolment"]["fte"], b["enrolment"]["fte"]);
  EXPECT_EQ(a["verification"], b["verification"]);
  EXPECT_EQ(a["identification"], b["identification"]);
  const json &enrolled = a["enrolment"]["enrolled_fingers"];
  ASSERT_FALSE(enrolled.empty());
  // Dropping the three-digit subject leaves the check independent of which subject enrolled first.
  EXPECT_EQ(enrolled[0]["finger"].get<std::string>().substr(3), "_left_index");  // 001_left_index
  // The same layout as a regular expression; and a part of the subjects.
  const json r = eval({path("SDUMLA-HMT"), "--layout",
                       R"(regex:(\d+)/(left|right)/(index|middle|ring)_(\d+)\.bmp$)"});
  EXPECT_EQ(r["verification"], a["verification"]);
  const json part = eval({path("SDUMLA-HMT"), "--layout", "sdumla-hmt", "--subjects", "1-30"});
  // Strictly fewer fingers needs at least one SDUMLA-HMT frame of a subject above 30 in the index.
  EXPECT_LT(part["protocol"]["fingers"].get<size_t>(), fingers.size());
  EXPECT_EQ(part["subjects"], "1-30");
}

// Every other database's frames are found, named and numbered from their
// paths.
TEST_F(EvalLayouts, EachDatabaseIsReadFromItsOwnFolders) {
  struct Case {
    const char *dataset, *layout, *finger;
  };
  for (const Case &c :
       {Case{"FV-USM", "fv-usm", "001_1"}, Case{"MMCBNU_6000", "mmcbnu", "001_L_Fore"},
        Case{"UTFVP", "utfvp", "0001_2"}}) {
    // The expected count comes from the index, so a frame the layout overlooks shows up as a
    // missing capture.
    const size_t frames = static_cast<size_t>(std::count_if(
        frames_.begin(), frames_.end(), [&](const Frame &f) { return f.dataset == c.dataset; }));
    const json j = eval({path(c.dataset), "--layout", c.layout});
    ASSERT_FALSE(j.is_null()) << c.layout;
    EXPECT_EQ(j["acquisition"]["captures"], frames) << c.layout;
    const json &en = j["enrolment"];
    // If no finger of a small set enrols, the name is taken from the refused ones instead.
    const json &first =
        en["enrolled_fingers"].empty() ? en["not_enrolled_fingers"][0] : en["enrolled_fingers"][0];
    EXPECT_EQ(first["finger"], c.finger) << c.layout;
  }
  // A layout that finds nothing, and an unknown one, are errors.
  const fv_test::ToolResult none = run({"eval", path("UTFVP"), "--layout", "mmcbnu"});
  // The UTFVP folder exists and holds frames, so this error comes from the layout matching none of
  // them.
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("no capture in the mmcbnu layout"), std::string::npos) << none.err;
  const fv_test::ToolResult unknown = run({"eval", path("UTFVP"), "--layout", "casia"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("unknown layout casia"), std::string::npos) << unknown.err;
}

}  // namespace
