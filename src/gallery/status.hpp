// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Result codes and this thread's message of the latest failure.
#pragma once

#include <cstdint>
#include <string>

#include "fingervein/gallery.h"

namespace fvg {

// Records message as this thread's latest error and returns code.
std::int32_t fail(std::int32_t code, const std::string &message);

// This thread's latest error message.
const std::string &last_error();

// Quotes a finger name for a message: "name", escaped where it is not a
// valid name (display_name).
std::string quoted(const std::string &name);

}  // namespace fvg
