// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Dataset directories: captures named fNNNN_cK.ext (finger NNNN, capture K,
// both counted from 0), e.g. f0007_c2.png.
#ifndef FINGERVEIN_TOOLS_DATASET_HPP
#define FINGERVEIN_TOOLS_DATASET_HPP

#include <string>
#include <vector>

namespace fvtool {

struct CaptureFile {
  int capture = 0;
  std::string path;
};

struct FingerFiles {
  int finger = 0;
  std::string name;                   // "f0007"
  std::vector<CaptureFile> captures;  // ascending capture number
};

std::string finger_name(int finger);
std::string capture_name(int finger, int capture);  // "f0007_c2"

// Parses "f0007_c2.png" (any image extension or .fvt); false for other names.
bool parse_capture_name(const std::string &file_name, int &finger, int &capture);

// Lists the fingers of a dataset directory in ascending finger number.
// Throws ToolError when the directory cannot be read, holds no capture, or
// holds an entry named like a capture that is not a regular file (a FIFO, a
// device, a directory; symbolic links are followed).
std::vector<FingerFiles> scan_dataset(const std::string &dir);

// The fingers of a dataset in a database's folder layout
// (eval/layouts.hpp; "fingervein" is scan_dataset), from the subjects
// given ("1-10,21", empty: all): every folder below dir is searched
// (symbolic links to files followed, to folders not).  Fingers are numbered
// from 0 in the layout's order.  ToolError as scan_dataset, and for an
// unknown layout.
std::vector<FingerFiles> scan_dataset(const std::string &dir, const std::string &layout,
                                      const std::string &subjects);

}  // namespace fvtool

#endif
