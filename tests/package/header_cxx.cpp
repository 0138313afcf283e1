// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The public headers compile as C++ and declare C linkage.
#include <fingervein/fingervein.h>
#include <fingervein/host.h>
#include <fingervein/template_layout.h>

#include <type_traits>

static_assert(std::is_same<decltype(&VynorImgExtractFeature),
                           int32_t (*)(const uint8_t *, int32_t, int32_t, uint8_t *)>::value,
              "extraction entry signature");
static_assert(std::is_same<decltype(&fv_version), const char *(*)()>::value,
              "version query signature");
#if FV_VERSION_NUMBER < FV_VERSION_ENCODE(1, 0, 0)
#error "the version macros are not usable in #if"
#endif
int fv_header_cxx_probe() { return FV_TEMPLATE_SIZE; }
