// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "cli/common.hpp"

namespace fvtool {

namespace {

std::string errno_text() { return std::strerror(errno); }

// ---- cleanup on signals ----------------------------------------------------

// Temporary files and staging directories in use.  A slot is claimed (state
// 1), filled, then armed (state 2); the signal handler removes what armed
// slots name.  The handler calls only async-signal-safe functions.
constexpr int kCleanupSlots = 256;
struct CleanupSlot {
  std::atomic<int> state{0};
  bool directory = false;
  char path[PATH_MAX] = {};
};
CleanupSlot g_cleanup[kCleanupSlots];

int arm_cleanup(const std::string &path, bool directory) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kCleanupSlots; ++i) {
    int expected = 0;
    if (g_cleanup[i].state.compare_exchange_strong(expected, 1)) {
      g_cleanup[i].directory = directory;
      std::memcpy(g_cleanup[i].path, path.c_str(), path.size() + 1);
      g_cleanup[i].state.store(2);
      return i;
    }
  }
  return -1;  // all slots taken: removed on the ordinary failure paths only
}

void disarm_cleanup(int slot) {
  if (slot >= 0) g_cleanup[slot].state.store(0);
}

// Removes a directory holding files only (a staging directory) with system
// calls alone.  Entries removed while the listing runs may shift the rest,
// so the listing starts again until a pass finds nothing left.
void remove_flat_directory(const char *path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 64; ++pass) {
    bool removed = false;
    if (lseek(fd, 0, SEEK_SET) != 0) break;
    for (;;) {
      const ssize_t n = getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        // The kernel aligns every record to 8 bytes, as the buffer is.
        const auto *entry =
            static_cast<const struct dirent64 *>(static_cast<const void *>(buffer + at));
        const char *name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
          if (unlinkat(fd, name, 0) == 0) removed = true;
        }
        at += entry->d_reclen;
      }
    }
    if (!removed) break;
  }
  close(fd);
  rmdir(path);
}

void on_fatal_signal(int sig) {
  for (CleanupSlot &slot : g_cleanup) {
    if (slot.state.load() != 2) continue;
    if (slot.directory) {
      remove_flat_directory(slot.path);
    } else {
      unlink(slot.path);
    }
  }
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

// ---- paths ---------------------------------------------------------------

std::string directory_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts a rename in a directory on the disk.  Best effort: some file systems
// cannot sync a directory, and the file's data is synced already.
void sync_directory(const std::string &directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string last_name(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The descriptor a path stands for: /dev/stdout and /dev/stderr, /dev/fd/N
// and /proc/self/fd/N; -1 for any other path.  Such a name is a link to
// whatever the descriptor has open; the tool must write to the descriptor
// (its own standard output is kept apart from descriptor 1, which the
// library's lines go to), never replace the file the descriptor has open.
int descriptor_named(const std::string &p) {
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (p.compare(0, n, prefix) != 0 || p.size() == n || p.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') return -1;
      fd = fd * 10 + (p[i] - '0');
    }
    return fd;
  }
  return -1;
}

// The file a path finally names: symbolic links of its last component
// followed (the directories above are resolved by the system).  When the
// path or a link on the way names a descriptor, *descriptor receives it and
// the walk stops there.
std::string follow_links(const std::string &path, int *descriptor = nullptr) {
  std::string p = without_trailing_slashes(path);
  for (int depth = 0; depth < 40; ++depth) {
    if (descriptor != nullptr && (*descriptor = descriptor_named(p)) >= 0) return p;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // The system's own rule for protected symbolic links: a link of another
    // user in a sticky directory that everyone may write, and whose owner
    // is not the link's either, is not followed (else anyone could steer the
    // output of another user, root included, to a file of their choice).
    struct stat dir {};
    if (st.st_uid != geteuid() && stat(directory_of(p).c_str(), &dir) == 0 &&
        (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && dir.st_uid != st.st_uid)
      throw ToolError(path + ": a symbolic link of another user (user id " +
                      std::to_string(st.st_uid) + ") in a shared directory: not followed");
    char target[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) throw ToolError(path + ": cannot read the symbolic link: " + errno_text());
    target[n] = '\0';
    p = target[0] == '/' ? std::string(target) : directory_of(p) + "/" + target;
  }
  throw ToolError(path + ": too many levels of symbolic links");
}

const char *file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

void write_all(int fd, const void *data, size_t size, const std::string &what) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ToolError(what + ": write error: " + errno_text());
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Short random names: ".fv" and six letters or digits, whatever the length
// of the target's own name.
std::string random_suffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 gen(
      std::random_device{}() ^ static_cast<uint64_t>(getpid()) ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string s;
  for (int i = 0; i < 6; ++i) s += kChars[gen() % (sizeof kChars - 1)];
  return s;
}

int create_temporary(const std::string &dir, mode_t mode, const std::string &what,
                     std::string &name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = dir + "/.fv" + random_suffix();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw ToolError(what + ": cannot create: " + errno_text());
  }
  throw ToolError(what + ": cannot create a temporary file in " + dir);
}

mode_t current_umask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

// ---- inputs -------------------------------------------------------------

void require_regular_file(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw ToolError(path + ": cannot open: " + errno_text());
  if (S_ISDIR(st.st_mode)) throw ToolError(path + ": is a directory, not a file");
  if (!S_ISREG(st.st_mode))
    throw ToolError(path + ": not a regular file (" + file_kind(st.st_mode) + ")");
}

InputFile::InputFile(const std::string &path) : path_(path) {
  // Told from stat before the open, so that no device is opened at all;
  // checked again on the open descriptor.
  require_regular_file(path);
  struct stat st {};
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw ToolError(path + ": cannot open: " + errno_text());
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    throw ToolError(path + ": not a regular file (" + file_kind(st.st_mode) + ")");
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

void InputFile::read_at(uint64_t offset, void *buffer, size_t n) const {
  auto *p = static_cast<uint8_t *>(buffer);
  while (n > 0) {
    const ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ToolError(path_ + ": read error: " + errno_text());
    }
    if (got == 0) throw ToolError(path_ + ": shorter than when it was opened (changed while read)");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

std::vector<uint8_t> InputFile::read_all() const {
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(size_));
  } catch (const std::bad_alloc &) {
    throw ToolError(path_ + ": out of memory for its " + std::to_string(size_) + " bytes");
  } catch (const std::length_error &) {
    throw ToolError(path_ + ": out of memory for its " + std::to_string(size_) + " bytes");
  }
  read_at(0, data.data(), data.size());
  return data;
}

std::vector<uint8_t> read_file(const std::string &path) { return InputFile(path).read_all(); }

std::vector<uint8_t> read_file(const std::string &path, uint64_t max_bytes, const char *kind) {
  const InputFile f(path);
  if (f.size() > max_bytes)
    throw ToolError(path + ": too large for " + kind + ": " + std::to_string(f.size()) +
                    " bytes (at most " + std::to_string(max_bytes) + ")");
  return f.read_all();
}

// ---- outputs ------------------------------------------------------------

bool is_stdout_name(const std::string &path) { return path == "-"; }

int output_descriptor(const std::string &path) {
  if (is_stdout_name(path)) return 1;
  int descriptor = -1;
  try {
    follow_links(path, &descriptor);
  } catch (const ToolError &) {
    return -1;
  }
  return descriptor;
}

bool writes_to_stdout(const std::string &path) { return output_descriptor(path) == 1; }

PendingFile::PendingFile(const std::string &path, const void *data, size_t size, Access access,
                         Naming naming)
    : path_(path) {
  int descriptor = -1;
  if (naming == Naming::kDerived) {
    target_ = without_trailing_slashes(path);
  } else if (!is_stdout_name(path)) {
    target_ = follow_links(path, &descriptor);
  }
  if (naming == Naming::kGiven && (is_stdout_name(path) || descriptor == 1)) {
    FILE *o = out();
    if (isatty(fileno(o)) != 0)
      throw ToolError(
          "refusing to write binary output to a terminal: redirect standard output "
          "or name a file");
    std::fflush(o);
    write_all(fileno(o), data, size, "standard output");
    return;
  }
  if (descriptor >= 0) {
    std::fflush(stderr);
    write_all(descriptor, data, size, path);
    return;
  }
  struct stat st {};
  const bool exists = lstat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw ToolError(path + ": is a directory");
  if (exists && !S_ISREG(st.st_mode) && naming == Naming::kGiven) {
    // A device or FIFO is written into, never replaced by a regular file.
    const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw ToolError(path + ": cannot open: " + errno_text());
    try {
      write_all(fd, data, size, path);
    } catch (...) {
      close(fd);
      throw;
    }
    if (close(fd) != 0) throw ToolError(path + ": write error: " + errno_text());
    return;
  }
  // A derived name replaces whatever is there that is not a regular file
  // (a link, a FIFO) and keeps nothing of it.
  const bool replacing = exists && S_ISREG(st.st_mode);
  const bool theirs = replacing && st.st_uid != geteuid();
  if (theirs && access == Access::kOwnerOnly)
    throw ToolError(path + ": belongs to another user (user id " + std::to_string(st.st_uid) +
                    "): a template, record or gallery file is never handed to another owner; "
                    "remove it first or name another file");
  const int fd = create_temporary(directory_of(target_), access == Access::kOwnerOnly ? 0600 : 0666,
                                  path, temp_);
  cleanup_slot_ = arm_cleanup(temp_, false);
  try {
    if (replacing && access == Access::kOwnerOnly) {
      // The caller's file: its mode within 0600.
      if (fchmod(fd, st.st_mode & 0600) != 0)
        throw ToolError(path + ": cannot keep its mode: " + errno_text());
    } else if (replacing && !(theirs && naming == Naming::kDerived)) {
      if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
          fchown(fd, st.st_uid, st.st_gid) != 0)
        throw ToolError(path +
                        ": cannot give the new file the owner and group of the one it "
                        "replaces (" +
                        errno_text() + "): left as it was");
      if (fchmod(fd, st.st_mode & 07777) != 0)
        throw ToolError(path + ": cannot keep its mode: " + errno_text());
    }
    write_all(fd, data, size, path);
    // On the disk before commit() moves the name: after a power cut the
    // target holds its old content or the new, never an empty file.
    // (EINVAL: a file system that cannot sync, where there is no disk.)
    if (fsync(fd) != 0 && errno != EINVAL) throw ToolError(path + ": write error: " + errno_text());
  } catch (...) {
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
    disarm_cleanup(cleanup_slot_);
    throw;
  }
  if (close(fd) != 0) {
    const std::string why = errno_text();
    unlink(temp_.c_str());
    temp_.clear();
    disarm_cleanup(cleanup_slot_);
    throw ToolError(path + ": write error: " + why);
  }
}

void PendingFile::commit() {
  if (temp_.empty()) return;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const std::string why = errno_text();
    unlink(temp_.c_str());
    temp_.clear();
    disarm_cleanup(cleanup_slot_);
    throw ToolError(path_ + ": cannot replace: " + why);
  }
  temp_.clear();
  disarm_cleanup(cleanup_slot_);
  sync_directory(directory_of(target_));
}

PendingFile::~PendingFile() {
  if (!temp_.empty()) unlink(temp_.c_str());
  disarm_cleanup(cleanup_slot_);
}

void write_file_atomic(const std::string &path, const void *data, size_t size, Access access,
                       Naming naming) {
  PendingFile file(path, data, size, access, naming);
  file.commit();
}

void write_file_atomic(const std::string &path, const std::string &text, Access access,
                       Naming naming) {
  write_file_atomic(path, text.data(), text.size(), access, naming);
}

// ---- the same file under two names ---------------------------------------

bool FileIdentity::operator==(const FileIdentity &o) const {
  return comparable && o.comparable && exists == o.exists && dev == o.dev && ino == o.ino &&
         (exists || name == o.name);
}

FileIdentity file_identity(const std::string &path) {
  FileIdentity id;
  if (is_stdout_name(path)) return id;
  std::string target;
  int descriptor = -1;
  try {
    target = follow_links(path, &descriptor);
  } catch (const ToolError &) {
    return id;  // the reader or writer reports it
  }
  if (descriptor >= 0) return id;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return id;
    id.exists = true;
  } else if (stat(directory_of(target).c_str(), &st) == 0) {
    id.name = last_name(target);
  } else {
    return id;
  }
  id.comparable = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

void check_files(const FileUse &use) {
  // The parts of each gallery, beside the file its name finally names.
  struct Part {
    std::string path, gallery, what;
    FileIdentity id;
  };
  std::vector<Part> parts;
  for (const std::string &g : use.galleries) {
    std::string base;
    try {
      base = follow_links(g);
    } catch (const ToolError &) {
      base = g;
    }
    const std::pair<const char *, const char *> suffixes[] = {
        {"-wal", "log"}, {"-shm", "shared-memory file"}, {"-journal", "journal"}};
    for (const auto &[suffix, what] : suffixes)
      parts.push_back({base + suffix, g, what, file_identity(base + suffix)});
  }
  std::vector<FileIdentity> out_ids, in_ids;
  for (const std::string &o : use.outputs) out_ids.push_back(file_identity(o));
  for (const std::string &i : use.inputs) in_ids.push_back(file_identity(i));
  for (size_t a = 0; a < use.outputs.size(); ++a) {
    const std::string &o = use.outputs[a];
    for (size_t b = a + 1; b < use.outputs.size(); ++b)
      if (out_ids[a] == out_ids[b])
        throw ToolError(o + " and " + use.outputs[b] +
                        " are the same file: each output needs a name of its own");
    for (size_t i = 0; i < use.inputs.size(); ++i)
      if (out_ids[a] == in_ids[i])
        throw ToolError(o + ": is also an input (" + use.inputs[i] + "): refusing to overwrite it");
    for (const Part &p : parts)
      if (out_ids[a] == p.id)
        throw ToolError(o + ": is the " + p.what + " of the gallery " + p.gallery + " (" + p.path +
                        "), part of it: refusing to overwrite it");
  }
  for (size_t i = 0; i < use.inputs.size(); ++i)
    for (const Part &p : parts)
      if (in_ids[i] == p.id)
        throw ToolError(use.inputs[i] + ": is the " + p.what + " of the gallery " + p.gallery +
                        " (" + p.path + "), not a file to read on its own");
}

void check_outputs(const std::vector<std::string> &outputs,
                   const std::vector<std::string> &inputs) {
  check_files({outputs, inputs, {}});
}

// ---- directories ----------------------------------------------------------

void prepare_output_directory(const std::string &dir) { make_directories(follow_links(dir)); }

StagedDirectory::StagedDirectory(const std::string &target) {
  target_ = follow_links(target);
  struct stat st {};
  mode_t mode = 0777 & ~current_umask();
  if (stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;  // an empty directory replaced keeps its mode
    if (!S_ISDIR(st.st_mode)) throw ToolError(target + ": exists and is not a directory");
    std::error_code ec;
    if (!std::filesystem::is_empty(target_, ec) || ec)
      throw ToolError(target +
                      ": not empty: the output is written into a new or empty directory "
                      "(remove it, or name another)");
  }
  const std::string parent = directory_of(target_);
  make_directories(parent);
  std::string pattern = parent + "/.fvXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw ToolError(target + ": cannot create a directory beside it: " + errno_text());
  staging_ = pattern;
  cleanup_slot_ = arm_cleanup(staging_, true);
  // mkdtemp makes it 0700; the finished directory gets the usual mode, or
  // that of the empty directory it replaces.
  chmod(staging_.c_str(), mode);
}

void StagedDirectory::commit() {
  if (std::rename(staging_.c_str(), target_.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST)
      throw ToolError(target_ +
                      ": files appeared in it while the output was written: left as it "
                      "was");
    throw ToolError(target_ + ": cannot put the output in place: " + errno_text());
  }
  committed_ = true;
  disarm_cleanup(cleanup_slot_);
}

StagedDirectory::~StagedDirectory() {
  if (!committed_ && !staging_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(staging_, ec);
  }
  disarm_cleanup(cleanup_slot_);
}

TemporaryDirectory::TemporaryDirectory() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fingervein.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw ToolError(pattern.substr(0, pattern.size() - 7) +
                    ": cannot create a temporary directory: " + errno_text());
  path_ = pattern;
  cleanup_slot_ = arm_cleanup(path_, true);
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  disarm_cleanup(cleanup_slot_);
}

void install_file_signal_handlers() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace fvtool
