// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Start-up of every fuzz target: the library prints diagnostic lines on every
// call, the fuzzer reports on standard error, so standard output is thrown
// away once before the first input.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fv_fuzz::silence_stdout();
  return 0;
}
