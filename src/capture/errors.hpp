// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The message of the latest fvc_ call on this thread that did not return
// FV_OK (fvc_last_error), in the form "argument: cause".  Messages name
// arguments, sizes and captures, never image, template or record bytes.
#pragma once

#include "fingervein/capture.h"

namespace fvcap {

// Formats this thread's message and returns status (cut to a few hundred
// bytes if need be).
fv_status refuse(fv_status status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// This thread's message: "" until a call failed on it.
const char *last_error();

}  // namespace fvcap
