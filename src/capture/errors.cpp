// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// This thread's message of the latest failed fvc_ call, in a buffer of its
// own: setting it allocates nothing and cannot fail.
#include "capture/errors.hpp"

#include <cstdarg>
#include <cstdio>

namespace fvcap {

namespace {

thread_local char t_last_error[256];

}  // namespace

fv_status refuse(fv_status status, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(t_last_error, sizeof t_last_error, format, args);
  va_end(args);
  return status;
}

const char *last_error() { return t_last_error; }

}  // namespace fvcap

extern "C" {

const char *fvc_last_error(void) { return fvcap::last_error(); }

const char *fvc_version(void) { return FV_VERSION_STRING; }

}  // extern "C"
