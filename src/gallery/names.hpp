// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger names.  A new name (enrolled or given in a rename) is NUL-free
// UTF-8 of 1 to FVG_NAME_MAX bytes without control characters, format
// characters (U+200B, U+202E, a byte-order mark, ...), line or paragraph
// separators, and not blank (white space or fillers alone), so that every
// name prints on one line of a listing as what it is, and no two names that
// look alike differ in invisible characters.  A stored row passes the
// earlier, looser rule (UTF-8 without control characters) so that galleries
// enrolled before keep loading.  Names are shown escaped wherever they may
// break either rule: in messages, listings and findings.
#pragma once

#include <cstddef>
#include <string>

namespace fvg {

// Empty when name is a valid new finger name, else why it is not.
std::string name_fault(const char *name);

// Empty when the bytes of a stored row's name pass the rule of stored names
// (the bytes may hold a NUL, which fails it).
std::string stored_name_fault(const std::string &name);

// The name as it may be printed: unchanged when it is a valid new name,
// else with each byte that is not UTF-8 as \xNN and each control, format or
// separator character as \xNN, \uNNNN or \UNNNNNNNN.  Valid UTF-8 without
// control characters whatever the input.
std::string display_name(const std::string &name);

// The longest display_name of a name of at most FVG_NAME_MAX bytes, with
// its NUL.
inline constexpr std::size_t kDisplayNameSize = 4 * 255 + 1;

}  // namespace fvg
