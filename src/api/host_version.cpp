// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Version queries of the host interface: the version this library was built
// as, from the generated header, and how it was built: its target, its
// vector kernels and whether its template keys are the public defaults.
#include <cstdio>
#include <cstring>

#include "api/host_errors.hpp"
#include "base/simd.hpp"
#include "fingervein/host.h"
#include "fv_keys.hpp"

#ifndef FV_BUILD_TARGET
#define FV_BUILD_TARGET "unknown"
#endif

namespace {

template <std::size_t N>
void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

}  // namespace

extern "C" {

const char *fv_version(void) { return FV_VERSION_STRING; }

uint32_t fv_version_number(void) { return FV_VERSION_NUMBER; }

fv_status fv_build_info(fv_build *info) {
  if (info == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "info: null pointer");
  std::memset(info, 0, sizeof *info);
  put(info->version, FV_VERSION_STRING);
  put(info->target, FV_BUILD_TARGET);
  using fv::simd::Isa;
  const Isa widest_first[] = {Isa::Avx2, Isa::Sse41, Isa::Sse2, Isa::Neon, Isa::Scalar};
  const std::uint32_t usable = fv::simd::usable_sets();
  put(info->kernels, fv::simd::isa_name(Isa::Scalar));
  for (const Isa isa : widest_first)
    if ((usable & fv::simd::bit(isa)) != 0) {
      put(info->kernels, fv::simd::isa_name(isa));
      break;
    }
  std::size_t at = 0;
  for (const Isa isa : widest_first)
    if ((fv::simd::kCompiledSets & fv::simd::bit(isa)) != 0 && at < sizeof info->compiled_kernels) {
      const int n = std::snprintf(info->compiled_kernels + at, sizeof info->compiled_kernels - at,
                                  "%s%s", at == 0 ? "" : " ", fv::simd::isa_name(isa));
      if (n > 0) at += static_cast<std::size_t>(n);
    }
  info->default_keys = fv::keys::kDefaultKeys ? 1 : 0;
  return FV_OK;
}

}  // extern "C"
