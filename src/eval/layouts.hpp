// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Datasets in the folder layouts of the public finger-vein databases, as
// they are distributed (beside the tool's own flat layout of fNNNN_cK
// files, cli/dataset.hpp):
//   sdumla-hmt  NNN/{left,right}/{index,middle,ring}_K.bmp
//   fv-usm      NNN_F/KK.jpg (raw images) or veinNNN_F/KK.jpg (the ROI
//               folders); a second session (an ancestor folder named like
//               "2nd_session" or ending in "_2") numbers its captures from 7
//   utfvp       NNNN_F_K_DATE.png
//   mmcbnu      NNN/{L,R}_{Fore,Middle,Ring}/NN.bmp
//   regex:RE    any other: RE (ECMAScript) is searched in each file's path
//               below the dataset folder ('/' between folders); its last
//               group is the capture number, the groups before it name the
//               finger (joined with '_'), the first of them, when it is a
//               number, is the subject
// The databases' own folders may lie anywhere below the dataset folder
// (the file's path is matched at its end).  Fingers are ordered by subject,
// then by name; captures by number.
#ifndef FINGERVEIN_EVAL_LAYOUTS_HPP
#define FINGERVEIN_EVAL_LAYOUTS_HPP

#include <memory>
#include <string>
#include <vector>

namespace fveval {

struct LayoutCapture {
  int number = 0;
  std::string path;  // as found: root joined with the relative path
};

struct LayoutFinger {
  std::string name;   // "f0007", "001_left_index", "0001_2"
  long subject = -1;  // the subject's number, -1 when the layout has none
  std::vector<LayoutCapture> captures;
};

class Layout {
 public:
  // A layout by name ("sdumla-hmt", "fv-usm", "utfvp", "mmcbnu",
  // "regex:RE"); std::invalid_argument for another name or a bad
  // expression.
  explicit Layout(const std::string &name);
  ~Layout();
  Layout(Layout &&) noexcept;
  const std::string &name() const { return name_; }
  // The finger, subject and capture of a file at `relative` below the
  // dataset folder; false when the file is not a capture of this layout.
  bool match(const std::string &relative, std::string &finger, long &subject, int &number) const;

 private:
  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

// The names of the built-in layouts, for help texts.
const std::vector<std::string> &layout_names();

// Subjects to keep: "1-10,21" (ranges and numbers); empty keeps every
// subject.  std::invalid_argument for a malformed list.
class SubjectFilter {
 public:
  explicit SubjectFilter(const std::string &list = "");
  bool empty() const { return ranges_.empty(); }
  bool keeps(long subject) const;

 private:
  std::vector<std::pair<long, long>> ranges_;
};

// Groups the (relative path, full path) files of a dataset into fingers
// (layout order) and keeps those of the subjects given; std::runtime_error
// naming both files when one capture exists twice, and when no file is a
// capture (`where` names the dataset in messages).
std::vector<LayoutFinger> group_captures(
    const Layout &layout, const std::vector<std::pair<std::string, std::string>> &files,
    const SubjectFilter &subjects, const std::string &where);

}  // namespace fveval

#endif
