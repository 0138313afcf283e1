// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Fixtures of the gallery tests: scratch directories, enrolment records
// (valid framed ones built directly, and real ones from generated finger
// images), key files, owning handles, raw SQL on a gallery file and child
// processes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "fingervein/gallery.h"
#include "gallery/framed_record.hpp"
#include "support/finger_image.hpp"

namespace fvg_test {

using Bytes = std::vector<std::uint8_t>;

// Repetitions of a looping test: n natively, fewer under emulation.
inline int repeat(int n) {
  const int r = n / FV_TEST_REPEAT_DIVISOR;
  return r > 0 ? r : 1;
}

inline std::uint32_t mix(std::uint32_t x) { return fv_test::finger_detail::mix(x); }
using fvg_fixture::framed_record;

// Runs f with standard output sent to /dev/null (the library's diagnostic
// lines).
template <typename F>
void quietly(F &&f) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

// A real template of capture c of finger f (320 x 120 generated image).
inline Bytes real_template(std::uint32_t finger, std::uint32_t capture) {
  const Bytes image =
      fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, finger, capture);
  Bytes templ(FV_TEMPLATE_SIZE, 0);
  quietly([&] {
    EXPECT_EQ(VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight,
                                     templ.data()),
              0);
  });
  return templ;
}

// A real record fused from captures 0, 1 and 2 of finger f.
inline Bytes real_record(std::uint32_t finger) {
  Bytes t1 = real_template(finger, 0), t2 = real_template(finger, 1), t3 = real_template(finger, 2);
  Bytes record(FV_RECORD_SIZE, 0);
  quietly([&] {
    EXPECT_EQ(VynorFusionFeature(t1.data(), t2.data(), t3.data(), record.data()), 0)
        << "finger " << finger;
  });
  return record;
}

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const Bytes &data, mode_t mode = 0600) {
  std::remove(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  fchmod(fd, mode);
  close(fd);
}

inline mode_t file_mode(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A scratch directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fvg-test-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data()) != nullptr ? name.data() : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

struct DbCloser {
  void operator()(fvg_db *db) const { fvg_close(db); }
};
using Db = std::unique_ptr<fvg_db, DbCloser>;

struct RecordsFree {
  void operator()(fvg_records *r) const { fvg_records_free(r); }
};
using Records = std::unique_ptr<fvg_records, RecordsFree>;

inline Db create_db(const std::string &path, const char *key = nullptr) {
  fvg_db *db = nullptr;
  EXPECT_EQ(fvg_create(path.c_str(), key, &db), FV_OK) << fvg_last_error();
  return Db(db);
}

inline Db open_db(const std::string &path, std::uint32_t flags = FVG_OPEN_READWRITE,
                  const char *key = nullptr) {
  fvg_db *db = nullptr;
  EXPECT_EQ(fvg_open(path.c_str(), flags, key, &db), FV_OK) << fvg_last_error();
  return Db(db);
}

// The status of opening path (the handle is closed again).
inline std::int32_t open_status(const std::string &path, const char *key = nullptr,
                                std::uint32_t flags = FVG_OPEN_READWRITE) {
  fvg_db *db = nullptr;
  const std::int32_t code = fvg_open(path.c_str(), flags, key, &db);
  fvg_close(db);
  return code;
}

// A gallery's contents: name -> record, loaded and checked.
using Contents = std::map<std::string, Bytes>;

// Loads every record; the status of the open or the load that failed.
inline std::int32_t load_contents(const std::string &path, Contents *out, const char *key = nullptr,
                                  std::uint32_t flags = FVG_OPEN_READONLY) {
  fvg_db *raw = nullptr;
  std::int32_t code = fvg_open(path.c_str(), flags, key, &raw);
  Db db(raw);
  if (code != FV_OK) return code;
  fvg_records *loaded = nullptr;
  code = fvg_load(db.get(), &loaded);
  Records records(loaded);
  if (code != FV_OK) return code;
  out->clear();
  const std::int32_t n = fvg_records_count(loaded);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::uint8_t *r = fvg_records_data(loaded) + (i - 1) * FV_RECORD_SIZE;
    (*out)[fvg_records_name(loaded, i)] = Bytes(r, r + FV_RECORD_SIZE);
  }
  return FV_OK;
}

// Runs SQL on a gallery file straight through SQLite, as someone editing the
// file outside the library would.
inline void raw_sql(const std::string &path, const std::string &sql) {
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  char *error = nullptr;
  const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(conn);
}

// A 32-byte key file of the given mode.
inline std::string key_file(const ScratchDir &dir, const std::string &name, std::uint8_t fill,
                            mode_t mode = 0600) {
  const std::string path = dir / name;
  write_file(path, Bytes(FVG_KEY_SIZE, fill), mode);
  return path;
}

// Runs f in a child process and returns its exit code (-signal when it was
// killed).  f returns the child's exit code.
template <typename F>
int in_child(F &&f) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// How many of the 64-byte pieces of record (at every 64th byte) lie in the
// file at path: what remains readable of a record there.
inline int pieces_in(const std::string &path, const Bytes &record) {
  const Bytes file = read_file(path);
  int found = 0;
  for (std::size_t at = 0; at + 64 <= record.size(); at += 64)
    if (std::search(file.begin(), file.end(), record.begin() + static_cast<std::ptrdiff_t>(at),
                    record.begin() + static_cast<std::ptrdiff_t>(at + 64)) != file.end())
      ++found;
  return found;
}

// The unprivileged user that root's tests run as, for files of another
// owner: nobody.
constexpr uid_t kOtherUser = 65534;

// In a child process: becomes kOtherUser (when root), then runs f.
template <typename F>
int as_other_user(F &&f) {
  return in_child([&] {
    if (geteuid() == 0 && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) return 97;
    return f();
  });
}

// A small file system of its own (tmpfs) mounted on a scratch directory,
// for a full disk or a read-only file system; needs root and the right to
// mount (tests skip without them).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string &where, const char *size) : where_(where) {
    if (geteuid() != 0 || mkdir(where.c_str(), 0755) != 0) return;
    mounted_ =
        mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;
  bool mounted() const { return mounted_; }
  bool set_read_only(bool read_only) {
    return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0),
                 nullptr) == 0;
  }
  // Fills the file system up: ENOSPC for the next write that needs a block.
  void fill() {
    const int fd = open((where_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<char> block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }

 private:
  std::string where_;
  bool mounted_ = false;
};

}  // namespace fvg_test
