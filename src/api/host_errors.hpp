// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The message of the latest fv_ call on this thread that did not return
// FV_OK (fv_last_error): what was wrong and why, in the form
// "argument: cause" ("width: 50 is below 81").  Messages name arguments,
// sizes and counts, never template, record or key bytes.
#pragma once

#include "fingervein/host.h"

namespace fv {

// Formats this thread's message and returns status.  The message is cut to
// the buffer's size (a few hundred bytes) if need be.
fv_status refuse(fv_status status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// This thread's message: "" until a call failed on it.
const char *last_error();

}  // namespace fv
