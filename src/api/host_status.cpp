// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The status family: one table that gives every code its name and its text.
// A new code is one line here and one enumerator in host.h, in the same
// place; tests check that the two agree.
#include <cstddef>

#include "fingervein/host.h"

namespace {

// Names and texts as arrays rather than pointers, so that the table is
// read-only data with nothing for the loader to relocate.
struct StatusEntry {
  fv_status code;
  char name[24];
  char text[64];
};

constexpr StatusEntry kStatuses[] = {
    {FV_OK, "FV_OK", "success"},
    {FV_NO_MATCH, "FV_NO_MATCH", "no match"},
    {FV_REJECTED, "FV_REJECTED", "rejected: the captures do not agree"},
    {FV_BLANK_CAPTURE, "FV_BLANK_CAPTURE", "blank capture: no vein pixel"},
    {FV_INVALID_ARGUMENT, "FV_INVALID_ARGUMENT", "invalid argument"},
    {FV_OUT_OF_MEMORY, "FV_OUT_OF_MEMORY", "out of memory"},
    {FV_CORRUPT_TEMPLATE, "FV_CORRUPT_TEMPLATE", "corrupt template"},
    {FV_SAME_CAPTURE, "FV_SAME_CAPTURE", "same capture: two templates are identical"},
    {FV_NOT_FOUND, "FV_NOT_FOUND", "not found"},
    {FV_EXISTS, "FV_EXISTS", "already exists"},
    {FV_CORRUPT_DATA, "FV_CORRUPT_DATA", "corrupt data"},
    {FV_NOT_GALLERY, "FV_NOT_GALLERY", "not a gallery"},
    {FV_UNSUPPORTED_FORMAT, "FV_UNSUPPORTED_FORMAT", "unsupported format version or record size"},
    {FV_KEY_FILE, "FV_KEY_FILE", "unusable key file"},
    {FV_KEY_REQUIRED, "FV_KEY_REQUIRED", "key required: the gallery is encrypted"},
    {FV_WRONG_KEY, "FV_WRONG_KEY", "wrong key"},
    {FV_READ_ONLY, "FV_READ_ONLY", "read-only"},
    {FV_NO_SPACE, "FV_NO_SPACE", "no space left"},
    {FV_BUSY, "FV_BUSY", "busy: another writer holds the gallery"},
    {FV_IO_ERROR, "FV_IO_ERROR", "input/output error"},
    {FV_NOT_LOCATED, "FV_NOT_LOCATED", "finger not located in the frame"},
    {FV_BUFFER_TOO_SMALL, "FV_BUFFER_TOO_SMALL", "buffer too small for the result"},
    {FV_NOT_ENROLLED, "FV_NOT_ENROLLED", "not enrolled: fewer than three usable captures"},
    {FV_CHANGED, "FV_CHANGED", "changed: the gallery changed since this view was taken"},
};
constexpr std::size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];

// Each code sits at its own number, so a look-up is an index.
constexpr bool in_order() {
  for (std::size_t k = 0; k < kStatusCount; ++k)
    if (static_cast<std::size_t>(kStatuses[k].code) != k) return false;
  return true;
}
static_assert(in_order(), "the status table lists every code at its own number");

const StatusEntry *find(fv_status status) {
  const auto k = static_cast<std::size_t>(status);
  return k < kStatusCount ? &kStatuses[k] : nullptr;
}

constexpr char kUnknown[] = "unknown status";

}  // namespace

extern "C" {

const char *fv_status_name(fv_status status) {
  const StatusEntry *e = find(status);
  return e != nullptr ? e->name : kUnknown;
}

const char *fv_status_text(fv_status status) {
  const StatusEntry *e = find(status);
  return e != nullptr ? e->text : kUnknown;
}

}  // extern "C"
