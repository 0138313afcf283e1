// Private files: mode 0600, whole writes, replacement keeping mode and owner.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

// Makes a rename in dir durable.
void sync_directory(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

std::int32_t replace_file(const std::string &path, const void *data, std::size_t size) {
  struct stat old;
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) return fail(FV_INVALID_ARGUMENT, path + " is not a regular file");
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return file_error("cannot create a temporary file beside " + path, errno);
  temp = name.data();
  bool ok = true;
  int error = 0;
  if (replacing) {
    // Owner first: changing it may clear set-id bits that the mode restores.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      error = errno;
      ok = false;
    }
    if (ok && ::fchmod(fd, old.st_mode & 07777) != 0) {
      error = errno;
      ok = false;
    }
  }
  if (ok && !(write_all(fd, data, size) && ::fsync(fd) == 0)) {
    error = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (error == EPERM && replacing)
      return fail(FV_IO_ERROR, "cannot replace " + path + " keeping its owner: " + std::strerror(error));
    return file_error("cannot write " + path, error);
  }
  sync_directory(directory_of(path));
  return FV_OK;
}

}  // namespace fvg
