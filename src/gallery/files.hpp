// Files that hold records or keys: created with mode 0600, written whole
// through a temporary file, and replaced keeping the old file's mode and
// owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fvg {

// Creates path, which must not exist (not even as a symbolic link), with
// mode 0600 whatever the umask, and writes data to it (nothing when data is
// null).  FV_OK, FV_EXISTS or FV_IO_ERROR / FV_NO_SPACE with the message set.
std::int32_t create_private_file(const std::string &path, const void *data, std::size_t size);

// Writes size bytes to path through a temporary file in the same directory,
// synced and renamed over path.  A new file gets mode 0600; an existing one
// keeps its mode and owner (the write fails when the owner cannot be kept).
std::int32_t replace_file(const std::string &path, const void *data, std::size_t size);

// True when path exists (as anything, a dangling symbolic link included).
bool path_exists(const std::string &path);

// The status and message of a failed file operation: FV_NO_SPACE for ENOSPC,
// EDQUOT and EFBIG, FV_READ_ONLY for EROFS and EACCES on write, else FV_IO_ERROR.
std::int32_t file_error(const std::string &what, int error);

}  // namespace fvg
