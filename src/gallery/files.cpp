// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Private files: mode 0600, whole writes, replacement that never hands a
// file to another owner.
#include "files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "status.hpp"

namespace fvg {

namespace {

bool write_all(int fd, const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string directory_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_name(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename in dir durable.
void sync_directory(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file that path finally names, symbolic links followed.  A link that
// the system itself would refuse to follow with protected symbolic links (a
// link of another user in a sticky directory that everyone may write, whose
// owner is not the link's either) is refused: *why says so.
std::string follow_links(const std::string &path, std::string *why) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    struct stat dir;
    if (st.st_uid != ::geteuid() && ::stat(directory_of(p).c_str(), &dir) == 0 &&
        (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && dir.st_uid != st.st_uid) {
      *why = p + " is a symbolic link of another user (user id " + std::to_string(st.st_uid) +
             ") in a shared directory: not followed";
      return {};
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) {
      *why = p + ": cannot read the symbolic link: " + std::strerror(errno);
      return {};
    }
    target[n] = '\0';
    p = target[0] == '/' ? std::string(target) : directory_of(p) + "/" + target;
  }
  *why = path + ": too many levels of symbolic links";
  return {};
}

}  // namespace

bool path_exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::int32_t file_error(const std::string &what, int error) {
  std::int32_t code = FV_IO_ERROR;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) code = FV_NO_SPACE;
  if (error == EROFS) code = FV_READ_ONLY;
  return fail(code, what + ": " + std::strerror(error));
}

std::int32_t create_private_file(const std::string &path, const void *data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return fail(FV_EXISTS, path + " exists already");
    return file_error("cannot create " + path, errno);
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  if (ok && data != nullptr) ok = write_all(fd, data, size) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 && ok) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    return file_error("cannot write " + path, error);
  }
  sync_directory(directory_of(path));
  return FV_OK;
}

std::int32_t create_private_temporary(const std::string &beside, std::string *name) {
  std::string pattern = directory_of(beside) + "/.fvgXXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return file_error("cannot create a temporary file beside " + beside, errno);
  ::close(fd);
  *name = pattern;
  return FV_OK;
}

std::int32_t publish(const std::string &temp, const std::string &path) {
  // A hard link appears whole and fails when the name is taken; file
  // systems without hard links rename without replacing.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    sync_directory(directory_of(path));
    return FV_OK;
  }
  int error = errno;
  if (error != EEXIST &&
      ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    sync_directory(directory_of(path));
    return FV_OK;
  }
  if (error != EEXIST) error = errno;
  if (error == EEXIST) return fail(FV_EXISTS, path + " exists already");
  return file_error("cannot create " + path, error);
}

std::int32_t check_name_length(const std::string &path, std::size_t extra) {
  const long limit = ::pathconf(directory_of(path).c_str(), _PC_NAME_MAX);
  const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t length = last_name(path).size();
  if (length + extra <= most) return FV_OK;
  return fail(FV_INVALID_ARGUMENT,
              path +
                  ": the name is too long for a gallery: its log and shared-memory "
                  "files (NAME-wal, NAME-shm) need " +
                  std::to_string(extra) + " characters more; at most " +
                  std::to_string(most - extra) + " characters here");
}

std::int32_t replace_file(const std::string &path, const void *data, std::size_t size) {
  std::string why;
  const std::string target = follow_links(path, &why);
  if (target.empty()) return fail(FV_INVALID_ARGUMENT, why);
  struct stat old;
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode))
    return fail(FV_INVALID_ARGUMENT, path + " is not a regular file");
  if (replacing && old.st_uid != ::geteuid())
    return fail(FV_INVALID_ARGUMENT,
                path + " belongs to another user (user id " + std::to_string(old.st_uid) +
                    "): records are never handed to another owner; remove it first "
                    "or write another file");
  std::string temp = directory_of(target) + "/.fvgXXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return file_error("cannot create a temporary file beside " + path, errno);
  bool ok = true;
  int error = 0;
  // A replaced file keeps its mode within 0600: never wider than that.
  if (replacing && (old.st_mode & 0600) != 0600 && ::fchmod(fd, old.st_mode & 0600) != 0) {
    error = errno;
    ok = false;
  }
  if (ok && !(write_all(fd, data, size) && ::fsync(fd) == 0)) {
    error = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return file_error("cannot write " + path, error);
  }
  sync_directory(directory_of(target));
  return FV_OK;
}

}  // namespace fvg
