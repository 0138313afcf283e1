// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// This thread's message of the latest failure.
#include "status.hpp"

#include "names.hpp"

namespace fvg {

namespace {
thread_local std::string latest;
}

std::int32_t fail(std::int32_t code, const std::string &message) {
  latest = message;
  return code;
}

const std::string &last_error() { return latest; }

std::string quoted(const std::string &name) { return "\"" + display_name(name) + "\""; }

}  // namespace fvg
