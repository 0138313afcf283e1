// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Galleries for the enrolment-database benchmarks: n framed records (seeds
// 0 .. n-1, names "finger-<i>"), plain or sealed, enrolled in batches of
// 1,000 (one transaction each).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fingervein/gallery.h"
#include "gallery/framed_record.hpp"

namespace fvg_bench {

// Builds a gallery at path (which must not exist); key: a key file or
// nullptr.  Returns false, after printing why, on a failure.
inline bool make_gallery(const std::string &path, int n, const char *key) {
  fvg_db *db = nullptr;
  if (fvg_create(path.c_str(), key, &db) != FV_OK) {
    std::fprintf(stderr, "%s\n", fvg_last_error());
    return false;
  }
  constexpr int kBatch = 1000;
  std::vector<std::uint8_t> records;
  std::vector<std::string> names;
  std::vector<const char *> pointers;
  bool ok = true;
  for (int first = 0; first < n && ok; first += kBatch) {
    const int count = first + kBatch <= n ? kBatch : n - first;
    records.clear();
    names.clear();
    pointers.clear();
    for (int i = first; i < first + count; ++i) {
      const std::vector<std::uint8_t> r = fvg_fixture::framed_record(static_cast<std::uint32_t>(i));
      records.insert(records.end(), r.begin(), r.end());
      names.push_back("finger-" + std::to_string(i));
    }
    for (const std::string &s : names) pointers.push_back(s.c_str());
    if (fvg_add_many(db, count, pointers.data(), records.data()) != FV_OK) {
      std::fprintf(stderr, "%s\n", fvg_last_error());
      ok = false;
    }
  }
  fvg_close(db);
  return ok;
}

// A key file for the sealed galleries, made once.
inline bool make_key(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    return true;
  }
  if (fvg_key_generate(path.c_str()) != FV_OK) {
    std::fprintf(stderr, "%s\n", fvg_last_error());
    return false;
  }
  return true;
}

}  // namespace fvg_bench
