// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Checks of stored templates: the frame markers, the CRC-16 of the body once
// unscrambled, and the vein pixels of the packed VeinMap.
#pragma once

#include <cstdint>

#include "fingervein/host.h"

namespace fv {

// The findings for one scrambled 5776-byte template.  Allocates nothing; the
// unscrambled body is wiped before it returns.
void check_template(const std::uint8_t *stored, fv_template_info *info);

// Vein pixels of a packed VeinMap/DirectionMap (5120 bytes): bits 7 and 3 of
// every byte.
std::int32_t count_vein_pixels(const std::uint8_t *packed);

}  // namespace fv
