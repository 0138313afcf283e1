// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Files that hold records or keys: created with mode 0600, written whole
// through a temporary file, never handed to another owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fvg {

// Creates path, which must not exist (not even as a symbolic link), with
// mode 0600 whatever the umask, and writes data to it (nothing when data is
// null).  FV_OK, FV_EXISTS or FV_IO_ERROR / FV_NO_SPACE with the message set.
std::int32_t create_private_file(const std::string &path, const void *data, std::size_t size);

// Creates a new, empty file of mode 0600 with a short hidden name
// (".fvgXXXXXX") in the directory of `beside`; *name receives its path.
std::int32_t create_private_temporary(const std::string &beside, std::string *name);

// Puts the complete file temp in place under path, which must not exist:
// FV_EXISTS when it does (also when it appeared meanwhile).  temp stays
// (the caller removes it).
std::int32_t publish(const std::string &temp, const std::string &path);

// FV_INVALID_ARGUMENT when the last name of path, with `extra` characters more (the
// companions of a gallery), is longer than its directory allows.
std::int32_t check_name_length(const std::string &path, std::size_t extra);

// Writes size bytes to path through a temporary file with a short name in
// the same directory, synced and renamed over path.  A symbolic link is
// followed to its target, which is replaced (the link stays), except a
// link of another user in a directory that everyone may write and that
// only owners may clean (/tmp), which is refused as the system refuses to
// follow it.  The new file is the caller's with mode 0600; a file replaced
// keeps its mode within 0600 (0400 stays 0400), and a file of another
// owner is not replaced: records are never handed to another user.
std::int32_t replace_file(const std::string &path, const void *data, std::size_t size);

// True when path exists (as anything, a dangling symbolic link included).
bool path_exists(const std::string &path);

// The status and message of a failed file operation: FV_NO_SPACE for ENOSPC,
// EDQUOT and EFBIG, FV_READ_ONLY for EROFS and EACCES on write, else FV_IO_ERROR.
std::int32_t file_error(const std::string &what, int error);

}  // namespace fvg
