// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// One run of one entry point on drawn finger images, through the shared
// library as a host links it, for memory checkers (valgrind memcheck):
//
//   fv_robustness_driver extract    one extraction
//   fv_robustness_driver fuse       three extractions and one fusion
//   fv_robustness_driver identify   four extractions, one fusion and one
//                                   identification of a later capture
//
// Exits 0 when the entry points gave the expected results (the fused record
// accepted, the later capture identified as record 1), 1 otherwise, 2 on a
// wrong command line.  The library's diagnostic lines go to standard output.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "support/finger_image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFinger = 2;

bool extract(int capture, Bytes *out) {
  const Bytes image =
      fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, kFinger, capture);
  out->assign(FV_TEMPLATE_SIZE, 0);
  return VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight,
                                out->data()) == 0;
}

bool fuse(Bytes *record) {
  Bytes t[3];
  for (int c = 0; c < 3; ++c)
    if (!extract(c, &t[c])) return false;
  record->assign(FV_RECORD_SIZE, 0);
  return VynorFusionFeature(t[0].data(), t[1].data(), t[2].data(), record->data()) == 0;
}

bool identify() {
  Bytes record, probe;
  if (!fuse(&record) || !extract(3, &probe)) return false;
  std::int32_t match = 0;
  return VynorMatchFeature(probe.data(), record.data(), 1, &match, 0) == 0 && match == 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  bool ok = false;
  if (mode == "extract") {
    Bytes t;
    ok = extract(0, &t);
  } else if (mode == "fuse") {
    Bytes record;
    ok = fuse(&record);
  } else if (mode == "identify") {
    ok = identify();
  } else {
    std::fprintf(stderr, "usage: %s extract|fuse|identify\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%s: %s\n", mode.c_str(), ok ? "expected result" : "UNEXPECTED RESULT");
  return ok ? 0 : 1;
}
