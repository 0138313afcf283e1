// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <gtest/gtest.h>

#include <stdexcept>

#include "eval/layouts.hpp"

namespace {

// Paths as the databases are distributed (below any folder), and names
// that look close but are not captures of the layout.
TEST(Layouts, EachDatabaseNamesFingerSubjectAndCapture) {
  // The finger and subject of a rejected path are never compared, so those rows hold an empty name
  // and 0.
  struct Case {
    const char *layout, *path, *finger;
    long subject;
    int number;  // 0: not a capture
  };
  // Second-session captures of fv-usm count on after the first six: 06.jpg under 2nd_session is
  // capture 12, 02.jpg under FVUSM_2 is 8. A custom regex with two groups gives finger and
  // capture, and "ann", not being a number, leaves the subject at -1.
  const Case cases[] = {
      {"sdumla-hmt", "fvdir/001/left/index_3.bmp", "001_left_index", 1, 3},
      {"sdumla-hmt", "105/right/ring_6.bmp", "105_right_ring", 105, 6},
      {"sdumla-hmt", "fvdir/001/left/thumb_3.bmp", "", 0, 0},
      {"sdumla-hmt", "fvdir/001/left/index_3.txt", "", 0, 0},
      {"fv-usm", "ROI/FVUSM/FVUSM_1/FVUSM1_raw_data/001_2/03.jpg", "001_2", 1, 3},
      {"fv-usm", "2nd_session/raw_data/vein/123_4/06.jpg", "123_4", 123, 12},
      {"fv-usm", "1st_session/extractedvein/vein007_1/01.jpg", "007_1", 7, 1},
      {"fv-usm", "FVUSM_2/x/010_3/02.jpg", "010_3", 10, 8},
      {"utfvp", "images/0001/0001_2_1_120509-135338.png", "0001_2", 1, 1},
      {"utfvp", "0060_6_4_120523-100931.png", "0060_6", 60, 4},
      {"utfvp", "0001_2_1.png", "", 0, 0},
      {"mmcbnu", "data/001/L_Fore/03.bmp", "001_L_Fore", 1, 3},
      {"mmcbnu", "100/R_Ring/10.bmp", "100_R_Ring", 100, 10},
      {"mmcbnu", "100/R_Thumb/10.bmp", "", 0, 0},
      {"regex:(\\d+)-([a-z]+)/shot(\\d+)\\.png$", "s/12-left/shot4.png", "12_left", 12, 4},
      {"regex:([a-z]+) (\\d+)\\.png$", "ann 3.png", "ann", -1, 3},
  };
  for (const Case &c : cases) {
    const fveval::Layout layout(c.layout);
    std::string finger;
    // Starts at -2, which no row expects, so a match that fails to set the subject is caught even
    // where -1 is right.
    long subject = -2;
    int number = 0;
    const bool found = layout.match(c.path, finger, subject, number);
    EXPECT_EQ(found, c.number != 0) << c.layout << " " << c.path;
    if (!found || c.number == 0) continue;
    EXPECT_EQ(finger, c.finger) << c.path;
    EXPECT_EQ(subject, c.subject) << c.path;
    EXPECT_EQ(number, c.number) << c.path;
  }
  // An unknown name, a pattern with too few groups and one that does not compile. The braces
  // matter: Layout(bad) as a statement would declare a variable called bad.
  for (const char *bad : {"nist", "regex:(\\d+)\\.png", "regex:(["})
    EXPECT_THROW(fveval::Layout{bad}, std::invalid_argument) << bad;
}

TEST(Layouts, CapturesGroupIntoFingersOfTheSubjectsGiven) {
  const fveval::Layout layout("sdumla-hmt");
  // Each pair is the path the layout matches and the path stored in the capture. The order is
  // deliberately unsorted, and notes.txt must be passed over without an error.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"010/left/index_2.bmp", "d/010/left/index_2.bmp"},
      {"010/left/index_1.bmp", "d/010/left/index_1.bmp"},
      {"002/right/ring_1.bmp", "d/002/right/ring_1.bmp"},
      {"002/left/middle_1.bmp", "d/002/left/middle_1.bmp"},
      {"notes.txt", "d/notes.txt"}};
  const auto fingers = fveval::group_captures(layout, files, fveval::SubjectFilter(), "d");
  ASSERT_EQ(fingers.size(), 3u);
  EXPECT_EQ(fingers[0].name, "002_left_middle");  // subject 2 before 10
  EXPECT_EQ(fingers[2].name, "010_left_index");
  // Listed after index_2.bmp in the input, so captures are sorted within their finger.
  EXPECT_EQ(fingers[2].captures[0].path, "d/010/left/index_1.bmp");
  // The upper end of a range is included: subject 10 stays, 2 goes.
  const auto kept = fveval::group_captures(layout, files, fveval::SubjectFilter("3-10"), "d");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].captures.size(), 2u);
  // A filter that leaves no capture throws instead of returning an empty list.
  EXPECT_THROW(fveval::group_captures(layout, files, fveval::SubjectFilter("11"), "d"),
               std::runtime_error);
  // One capture twice: under two folders of the database.
  auto twice = files;
  // Leading folders are ignored in matching, so both paths name capture 1 of 010_left_index.
  twice.push_back({"copy/010/left/index_1.bmp", "d/copy/010/left/index_1.bmp"});
  try {
    fveval::group_captures(layout, twice, fveval::SubjectFilter(), "d");
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("010_left_index_c1 exists twice"), std::string::npos)
        << e.what();
  }
  // An open range, a non-number, a descending range and an empty item.
  for (const char *bad : {"1-", "x", "5-2", "1,,2"})
    EXPECT_THROW(fveval::SubjectFilter{bad}, std::invalid_argument) << bad;
}

}  // namespace
