// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The checks of the host interface on templates it is given: a probe must be
// a sound template before it is searched for, and fusion's three templates
// must be framed and distinct.  Each refusal leaves a message that names
// the template (api/host_errors.hpp).
#pragma once

#include <cstdint>

#include "fingervein/host.h"

namespace fv {

// What is wrong with a template of the given fault, for messages.
const char *template_fault_text(std::int32_t fault);

// FV_OK for a probe that is a sound template; FV_CORRUPT_TEMPLATE (wrong
// markers or CRC) or FV_BLANK_CAPTURE (no vein pixel), with a message
// naming the probe, otherwise.
fv_status check_probe(const std::uint8_t *probe);

// FV_OK, or FV_CORRUPT_TEMPLATE naming `what` when the template has wrong
// markers or a wrong CRC (a template without a vein pixel passes).
fv_status check_framing(const std::uint8_t *stored, const char *what);

// True when two stored templates hold the same body (bytes 8..5767): one
// capture, whatever the bytes the library never writes hold.
bool same_capture(const std::uint8_t *a, const std::uint8_t *b);

}  // namespace fv
