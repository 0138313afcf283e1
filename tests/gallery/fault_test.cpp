// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Faults a terminal meets: the process killed in the middle of enrolments,
// a full disk, a read-only file, damaged and foreign files, and readers
// while a writer works.  Each leaves the gallery in a committed state, or is
// refused with an error that says why; nothing is ever loaded that was not
// stored.
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gallery_fixture.hpp"

namespace fvg_test {
namespace {

// The gallery of a sequence of enrolments, removals and renames.  Operation
// i depends only on i and the state before it, so that a child process and
// its parent play the same sequence.
struct Model {
  std::map<std::string, std::uint32_t> live;  // name -> record seed

  enum Kind { kAdd, kRemove, kRename };
  struct Op {
    Kind kind;
    std::string name, new_name;
    std::uint32_t seed;
  };
  Op op(int i) const {
    const std::uint32_t h = mix(static_cast<std::uint32_t>(i) * 7919u + 1u);
    if (!live.empty() && h % 5 >= 3) {
      auto it = live.begin();
      std::advance(it, (h / 5) % live.size());
      if (h % 5 == 3) return {kRemove, it->first, "", 0};
      return {kRename, it->first, "r" + std::to_string(i), 0};
    }
    return {kAdd, "f" + std::to_string(i), "", static_cast<std::uint32_t>(i)};
  }
  void apply(const Op &o) {
    if (o.kind == kAdd) live[o.name] = o.seed;
    if (o.kind == kRemove) live.erase(o.name);
    if (o.kind == kRename) {
      live[o.new_name] = live[o.name];
      live.erase(o.name);
    }
  }
  bool same_as(const Contents &c) const {
    if (c.size() != live.size()) return false;
    for (const auto &[name, seed] : live) {
      const auto it = c.find(name);
      if (it == c.end() || it->second != framed_record(seed)) return false;
    }
    return true;
  }
};

std::int32_t run_op(fvg_db *db, const Model::Op &o) {
  if (o.kind == Model::kAdd) return fvg_add(db, o.name.c_str(), framed_record(o.seed).data());
  if (o.kind == Model::kRemove) return fvg_remove(db, o.name.c_str());
  return fvg_rename(db, o.name.c_str(), o.new_name.c_str());
}

// The gallery opens for writing (recovering its log), passes every check,
// and holds exactly what it loads.
std::int32_t reopen_and_check(const std::string &path, Contents *contents) {
  fvg_db *raw = nullptr;
  std::int32_t code = fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &raw);
  Db db(raw);
  if (code != FV_OK) return code;
  fvg_problem *problems = nullptr;
  std::int32_t count = 0;
  code = fvg_check(db.get(), &problems, &count);
  fvg_free_problems(problems);
  if (code != FV_OK) return code;
  db.reset();
  return load_contents(path, contents, nullptr, FVG_OPEN_READWRITE);
}

TEST(GalleryFaults, KilledAtRandomPointsLosesNoCommittedChange) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  create_db(path).reset();
  const int operations = repeat(1000);
  std::mt19937 rng(20240611);
  Model model;
  int next = 0, kills = 0, unreported = 0;
  while (next < operations) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The child: every operation from `next` on, each one reported
      // through the pipe once it is committed.
      close(fds[0]);
      fvg_db *db = nullptr;
      if (fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &db) != FV_OK) _exit(3);
      Model mine = model;
      for (int i = next; i < operations; ++i) {
        const Model::Op o = mine.op(i);
        if (run_op(db, o) != FV_OK) _exit(4);
        mine.apply(o);
        if (write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(5);
      }
      fvg_close(db);
      _exit(0);
    }
    close(fds[1]);
    // Let the child commit a few operations, then kill it a random time
    // after its latest report: inside a transaction, or between two.
    const int reports_before_kill = 1 + static_cast<int>(rng() % 25);
    const auto take_report = [&](int i) {
      ASSERT_EQ(i, next);
      model.apply(model.op(i));
      ++next;
    };
    int i = 0, reports = 0;
    while (reports < reports_before_kill && read(fds[0], &i, sizeof i) == sizeof i) {
      take_report(i);
      ++reports;
    }
    usleep(static_cast<useconds_t>(rng() % 3000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    while (read(fds[0], &i, sizeof i) == sizeof i) take_report(i);  // sent before it died
    close(fds[0]);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      ++kills;
    else
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;

    Contents contents;
    ASSERT_EQ(reopen_and_check(path, &contents), FV_OK)
        << "after kill " << kills << ": " << fvg_last_error();
    if (!model.same_as(contents)) {
      // The operation in flight may have committed before its report went
      // out: then it is wholly there.
      ASSERT_LT(next, operations);
      Model ahead = model;
      ahead.apply(model.op(next));
      ASSERT_TRUE(ahead.same_as(contents))
          << "after kill " << kills << " at operation " << next
          << ": the gallery is neither the committed state nor the one after it";
      model = ahead;
      ++next;
      ++unreported;
    }
  }
  std::printf("%d operations, %d kills, %d commits that beat their report, %zu fingers left\n",
              operations, kills, unreported, model.live.size());
  EXPECT_GE(kills, 50 / FV_TEST_REPEAT_DIVISOR);
}

TEST(GalleryFaults, FullDiskLeavesTheGalleryAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  {
    Db db = create_db(path);
    for (std::uint32_t i = 0; i < 6; ++i)
      ASSERT_EQ(fvg_add(db.get(), ("f" + std::to_string(i)).c_str(), framed_record(i).data()),
                FV_OK);
  }
  Contents before;
  ASSERT_EQ(load_contents(path, &before), FV_OK);
  Bytes many;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Bytes r = framed_record(100 + i);
    many.insert(many.end(), r.begin(), r.end());
  }
  const std::string message_file = dir / "message.txt";
  struct Case {
    const char *what;
    fv_status (*change)(fvg_db *, const Bytes &);
  };
  const Case cases[] = {
      {"add",
       [](fvg_db *db, const Bytes &) { return fvg_add(db, "new", framed_record(7).data()); }},
      {"add_many",
       [](fvg_db *db, const Bytes &m) {
         const char *names[] = {"n1", "n2", "n3"};
         return fvg_add_many(db, 3, names, m.data());
       }},
      {"rename", [](fvg_db *db, const Bytes &) { return fvg_rename(db, "f2", "renamed"); }},
  };
  for (const Case &c : cases) {
    // In a child: the gallery opened (its shared-memory index made), then
    // files limited to 8 KiB, so that writes past it fail with EFBIG as on
    // a full disk: the log holds its header and one page, not a record.
    const std::int32_t code = in_child([&] {
      fvg_db *db = nullptr;
      fvg_info info{};
      if (fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &db) != FV_OK ||
          fvg_info_get(db, &info) != FV_OK)
        return 98;
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit rl = {8192, 8192};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
      const std::int32_t result = c.change(db, many);
      const std::string m = fvg_last_error();
      write_file(message_file, Bytes(m.begin(), m.end()));
      // The process ends without closing, as a terminal losing power would.
      return static_cast<int>(result);
    });
    EXPECT_EQ(code, FV_NO_SPACE) << c.what;
    const Bytes message = read_file(message_file);
    EXPECT_NE(std::string(message.begin(), message.end()).find("no space left"), std::string::npos)
        << c.what << ": " << std::string(message.begin(), message.end());
    Contents after;
    ASSERT_EQ(reopen_and_check(path, &after), FV_OK) << c.what << ": " << fvg_last_error();
    EXPECT_EQ(after, before) << c.what;
  }
  // With room again, the same change goes through.
  Db db = open_db(path);
  EXPECT_EQ(fvg_add(db.get(), "new", framed_record(7).data()), FV_OK) << fvg_last_error();
}

TEST(GalleryFaults, ReadOnlyFileIsRefusedForWritingAndStaysAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", framed_record(1).data()), FV_OK);
  }
  const Bytes before = read_file(path);
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  // Root writes any file: the writer runs as an unprivileged user then,
  // which may enter the directory and own the (read-only) file.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const char *suffix : {"", "-wal", "-shm"})
      ASSERT_EQ(chown((path + suffix).c_str(), 65534, 65534), 0);
  }
  const std::string message_file = dir / "message.txt";
  const int code = in_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 97;
    fvg_db *db = nullptr;
    const std::int32_t open_code = fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &db);
    const std::string m = fvg_last_error();
    write_file(message_file, Bytes(m.begin(), m.end()));
    fvg_close(db);
    // Read-only use still works.
    Contents c;
    if (load_contents(path, &c) != FV_OK || c.size() != 1) return 96;
    return static_cast<int>(open_code);
  });
  EXPECT_EQ(code, FV_READ_ONLY);
  const Bytes message = read_file(message_file);
  EXPECT_NE(std::string(message.begin(), message.end()).find("read-only"), std::string::npos);
  EXPECT_EQ(read_file(path), before);
}

// The records of a batch that never committed (an import killed half-way)
// do not stay in the log: the next writer to open the gallery empties it.
TEST(GalleryFaults, AnImportKilledBeforeItsCommitLeavesNoRecordInTheLog) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", framed_record(1).data()), FV_OK);
  }
  const Bytes lost = framed_record(500);
  // A batch written with a cache of a few pages, so that its pages spill into
  // the log before the commit, and then the process dies.
  const int code = in_child([&] {
    sqlite3 *conn = nullptr;
    if (sqlite3_open(path.c_str(), &conn) != SQLITE_OK) return 3;
    sqlite3_exec(conn, "PRAGMA cache_size = 4; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(conn,
                       "INSERT INTO fingers (name, enrolled_at, digest, record) "
                       "VALUES (?, 0, zeroblob(16), ?)",
                       -1, &s, nullptr);
    for (int i = 0; i < 40; ++i) {
      const std::string name = "lost " + std::to_string(i);
      sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(s, 2, lost.data(), static_cast<int>(lost.size()), SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) return 4;
      sqlite3_reset(s);
    }
    kill(getpid(), SIGKILL);
    return 5;
  });
  ASSERT_EQ(code, -SIGKILL);
  ASSERT_GT(pieces_in(path + "-wal", lost), 200) << "the batch did not reach the log";
  Contents c;
  ASSERT_EQ(load_contents(path, &c, nullptr, FVG_OPEN_READWRITE), FV_OK) << fvg_last_error();
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(pieces_in(path + "-wal", lost), 0);
  EXPECT_EQ(pieces_in(path, lost), 0);
  struct stat st;
  ASSERT_EQ(stat((path + "-wal").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 256 * 1024) << "the log was not emptied";
}

// On a full disk a finger can still be revoked: the emptied log keeps room
// set aside for a removal.
TEST(GalleryFaults, AFingerCanBeRemovedOnAFullDisk) {
  ScratchDir dir;
  SmallFileSystem fs(dir / "fs", "2m");
  if (!fs.mounted()) GTEST_SKIP() << "needs root and the right to mount a file system";
  const std::string path = dir / "fs/g.db";
  {
    Db db = create_db(path);
    for (std::uint32_t i = 0; i < 20; ++i)
      ASSERT_EQ(fvg_add(db.get(), ("f" + std::to_string(i)).c_str(), framed_record(i).data()),
                FV_OK);
  }
  fs.fill();
  Db db = open_db(path);
  EXPECT_EQ(fvg_add(db.get(), "new", framed_record(99).data()), FV_NO_SPACE);
  for (const char *name : {"f3", "f7", "f11"})
    EXPECT_EQ(fvg_remove(db.get(), name), FV_OK) << name << ": " << fvg_last_error();
  db.reset();
  Contents c;
  ASSERT_EQ(load_contents(path, &c), FV_OK) << fvg_last_error();
  EXPECT_EQ(c.size(), 17u);
  EXPECT_EQ(c.count("f7"), 0u);
  EXPECT_EQ(pieces_in(path, framed_record(7)), 0);
}

// A gallery is created whole or not at all: killed while it is made, it is
// missing or complete (never an empty file that every later open refuses);
// of two creators one succeeds, the other finds it there.
TEST(GalleryFaults, CreationIsWholeOrNothingAndHasOneWinner) {
  ScratchDir dir;
  std::mt19937 rng(29);
  for (int k = 0; k < repeat(20); ++k) {
    const std::string path = dir / ("k" + std::to_string(k) + ".db");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      fvg_db *db = nullptr;
      fvg_create(path.c_str(), nullptr, &db);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(rng() % 4000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (exists(path)) {
      EXPECT_EQ(open_status(path), FV_OK) << "killed creation " << k << ": " << fvg_last_error();
    }
  }
  const std::string path = dir / "race.db";
  int winners = 0;
  std::vector<pid_t> creators;
  for (int i = 0; i < 4; ++i) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      fvg_db *db = nullptr;
      const std::int32_t code = fvg_create(path.c_str(), nullptr, &db);
      fvg_close(db);
      _exit(code == FV_OK ? 0 : code == FV_EXISTS ? 1 : 2);
    }
    creators.push_back(pid);
  }
  for (pid_t pid : creators) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
    winners += WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(open_status(path), FV_OK);
}

TEST(GalleryFaults, CreationRefusesWhatWouldFailLaterWithTheCause) {
  ScratchDir dir;
  ASSERT_EQ(symlink("elsewhere.db", (dir / "dangling.db").c_str()), 0);
  const struct {
    std::string path;
    std::int32_t expected;
    const char *message;
  } cases[] = {
      {dir / "dangling.db", FV_EXISTS, "is a symbolic link"},
      {dir / std::string(252, 'g'), FV_INVALID_ARGUMENT, "too long for a gallery"},
  };
  for (const auto &c : cases) {
    fvg_db *db = nullptr;
    EXPECT_EQ(fvg_create(c.path.c_str(), nullptr, &db), c.expected) << c.path;
    EXPECT_NE(std::string(fvg_last_error()).find(c.message), std::string::npos) << fvg_last_error();
    fvg_close(db);
  }
  EXPECT_FALSE(exists(dir / "elsewhere.db"));
  EXPECT_FALSE(exists(dir / std::string(252, 'g')));
  Db longest = create_db(dir / std::string(251, 'g'));
  EXPECT_TRUE(longest);
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | grep -c '^\\.') -eq 0").c_str()), 0)
      << "a temporary was left";
}

// A gallery on read-only media, or in a directory its reader cannot write,
// is read as it is; what cannot be read says why.
TEST(GalleryFaults, ReadOnlyPlacesAreReadOrTheCauseIsNamed) {
  ScratchDir dir;
  SmallFileSystem fs(dir / "fs", "4m");
  if (fs.mounted()) {
    const std::string path = dir / "fs/g.db";
    {
      Db db = create_db(path);
      ASSERT_EQ(fvg_add(db.get(), "alice", framed_record(1).data()), FV_OK);
    }
    for (const bool companions : {true, false}) {
      if (!companions) {
        remove((path + "-wal").c_str());
        remove((path + "-shm").c_str());
      }
      ASSERT_TRUE(fs.set_read_only(true));
      Contents c;
      EXPECT_EQ(load_contents(path, &c), FV_OK)
          << (companions ? "with" : "without") << " companions: " << fvg_last_error();
      EXPECT_EQ(c.size(), 1u);
      EXPECT_EQ(open_status(path), FV_READ_ONLY);
      ASSERT_TRUE(fs.set_read_only(false));
    }
  }
  if (geteuid() != 0) return;
  // A directory the reader may not write: a gallery without companions is
  // read as it is; one whose log holds changes needs its shared-memory file.
  const std::string locked = dir / "locked", path = locked + "/g.db";
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", framed_record(1).data()), FV_OK);
  }
  remove((path + "-wal").c_str());
  remove((path + "-shm").c_str());
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(as_other_user([&] {
              Contents c;
              return load_contents(path, &c) == FV_OK && c.size() == 1 ? 0 : 1;
            }),
            0);
  {
    // Changes left in the log by a writer that never closed.
    const int left = in_child([&] {
      fvg_db *db = nullptr;
      if (fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &db) != FV_OK) return 1;
      fvg_add(db, "bob", framed_record(2).data());
      sqlite3 *keep = nullptr;
      sqlite3_open(path.c_str(), &keep);
      sqlite3_exec(keep, "BEGIN; SELECT count(*) FROM fingers", nullptr, nullptr, nullptr);
      fvg_add(db, "carol", framed_record(3).data());
      _exit(0);
    });
    ASSERT_EQ(left, 0);
  }
  remove((path + "-shm").c_str());
  for (const char *suffix : {"", "-wal"}) chown((path + suffix).c_str(), kOtherUser, kOtherUser);
  const std::string message = dir / "message.txt";
  EXPECT_EQ(as_other_user([&] {
              Contents c;
              const std::int32_t code = load_contents(path, &c);
              const std::string m = fvg_last_error();
              write_file(message, Bytes(m.begin(), m.end()), 0666);
              return code == FV_OK ? 0 : 1;
            }),
            1);
  const Bytes m = read_file(message);
  EXPECT_NE(std::string(m.begin(), m.end()).find(path + "-shm"), std::string::npos)
      << std::string(m.begin(), m.end());
}

// Companions that are another user's or not regular files are named, not
// passed off as "read-only" or "permission denied".
TEST(GalleryFaults, CompanionsThatCannotBeUsedAreNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (files of another owner)";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir / "g.db";
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", framed_record(1).data()), FV_OK);
  }
  const std::string message = dir / "message.txt";
  const auto attempt = [&](std::uint32_t flags) {
    return as_other_user([&] {
      fvg_db *db = nullptr;
      const std::int32_t code = fvg_open(path.c_str(), flags, nullptr, &db);
      const std::string m = fvg_last_error();
      write_file(message, Bytes(m.begin(), m.end()), 0666);
      fvg_close(db);
      return static_cast<int>(code);
    });
  };
  const auto said = [&] {
    const Bytes m = read_file(message);
    return std::string(m.begin(), m.end());
  };
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
  // The log of root (mode 0600), the shared-memory file the user's.
  ASSERT_EQ(chown((path + "-shm").c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(attempt(FVG_OPEN_READWRITE), FV_READ_ONLY);
  EXPECT_NE(said().find(path + "-wal: owned by user id 0, mode 0600"), std::string::npos) << said();
  EXPECT_EQ(attempt(FVG_OPEN_READONLY), FV_IO_ERROR);
  EXPECT_NE(said().find(path + "-wal"), std::string::npos) << said();
  // The shared-memory file of root.
  ASSERT_EQ(chown((path + "-wal").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown((path + "-shm").c_str(), 0, 0), 0);
  EXPECT_EQ(attempt(FVG_OPEN_READONLY), FV_IO_ERROR);
  EXPECT_NE(said().find(path + "-shm: owned by user id 0"), std::string::npos) << said();
  // A link in place of the log would have SQLite write through it.
  ASSERT_EQ(remove((path + "-wal").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (path + "-wal").c_str()), 0);
  EXPECT_EQ(open_status(path), FV_IO_ERROR);
  EXPECT_NE(std::string(fvg_last_error()).find("-wal: not a regular file"), std::string::npos)
      << fvg_last_error();
  EXPECT_FALSE(exists(dir / "elsewhere"));
}

// A gallery of a few rows to damage, and its contents.
class DamagedFile : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "g.db";
    Db db = create_db(path_);
    for (std::uint32_t i = 0; i < 8; ++i) {
      const std::string name = "finger " + std::to_string(i);
      ASSERT_EQ(fvg_add(db.get(), name.c_str(), framed_record(i).data()), FV_OK);
    }
    db.reset();
    original_ = read_file(path_);
    ASSERT_EQ(load_contents(path_, &contents_), FV_OK);
  }
  // Opens and loads the damaged file: an error that says why, or exactly
  // what was stored.  Returns the status.
  std::int32_t expect_refused_or_intact(const Bytes &file, const std::string &what) {
    std::remove((path_ + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    write_file(path_, file);
    Contents c;
    const std::int32_t code = load_contents(path_, &c);
    if (code == FV_OK) {
      EXPECT_EQ(c, contents_) << what << ": loaded something else than was stored";
    } else {
      EXPECT_TRUE(code == FV_CORRUPT_DATA || code == FV_NOT_GALLERY ||
                  code == FV_UNSUPPORTED_FORMAT)
          << what << ": " << fv_status_name(static_cast<fv_status>(code)) << ": "
          << fvg_last_error();
      EXPECT_NE(std::string(fvg_last_error()).find(path_), std::string::npos) << what;
    }
    return code;
  }
  ScratchDir dir_;
  std::string path_;
  Bytes original_;
  Contents contents_;
};

TEST_F(DamagedFile, TruncatedFilesAreRefused) {
  const std::size_t n = original_.size();
  for (std::size_t length : {std::size_t{0}, std::size_t{50}, std::size_t{100}, std::size_t{4096},
                             n / 2, n - 4096, n - 1}) {
    const Bytes cut(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(expect_refused_or_intact(cut, "cut to " + std::to_string(length)), FV_OK)
        << "cut to " << length << " of " << n;
  }
}

TEST_F(DamagedFile, FlippedBitsAreCaughtOrHarmless) {
  std::mt19937 rng(77);
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < 100; ++i) positions.push_back(i);  // the file header
  for (int k = 0; k < repeat(400); ++k) positions.push_back(rng() % original_.size());
  int caught = 0;
  for (std::size_t at : positions) {
    Bytes flipped = original_;
    flipped[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    if (expect_refused_or_intact(flipped, "bit flipped at " + std::to_string(at)) != FV_OK)
      ++caught;
  }
  std::printf("%zu flipped bits: %d refused, the rest harmless\n", positions.size(), caught);
  // The records are most of the file: most flips land in one.
  EXPECT_GT(caught, static_cast<int>(positions.size()) / 2);
}

TEST_F(DamagedFile, ForeignFilesAreRefused) {
  std::mt19937 rng(3);
  Bytes random(70000);
  for (auto &b : random) b = static_cast<std::uint8_t>(rng());
  Bytes two_records = framed_record(1);
  const Bytes second = framed_record(2);
  two_records.insert(two_records.end(), second.begin(), second.end());
  const std::string other = dir_ / "other.db";
  raw_sql(other, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  const Bytes sqlite_file = read_file(other);
  struct Case {
    const char *what;
    Bytes file;
    std::int32_t expected;
    const char *message;
  };
  const std::string text = "name,record\nalice,00\n";
  const Case cases[] = {
      {"empty file", {}, FV_NOT_GALLERY, "an empty file"},
      {"random bytes", random, FV_NOT_GALLERY, "not an SQLite database"},
      {"text", Bytes(text.begin(), text.end()), FV_NOT_GALLERY, "not an SQLite database"},
      {"record array", two_records, FV_NOT_GALLERY, "2 plain enrolment records"},
      {"another SQLite database", sqlite_file, FV_NOT_GALLERY, "not a gallery"},
  };
  for (const Case &c : cases) {
    write_file(path_, c.file);
    EXPECT_EQ(open_status(path_, nullptr, FVG_OPEN_READONLY), c.expected) << c.what;
    EXPECT_NE(std::string(fvg_last_error()).find(c.message), std::string::npos)
        << c.what << ": " << fvg_last_error();
  }
  EXPECT_EQ(open_status(dir_.path()), FV_NOT_GALLERY);

  // Galleries changed outside the library: another version, other record
  // sizes, an extra table or trigger.
  const struct {
    const char *what;
    const char *sql;
    std::int32_t expected;
  } altered[] = {
      {"format 3", "PRAGMA user_version = 3", FV_UNSUPPORTED_FORMAT},
      {"format 3 in the metadata", "UPDATE meta SET value = '3' WHERE key = 'format_version'",
       FV_UNSUPPORTED_FORMAT},
      {"format 1 in the metadata", "UPDATE meta SET value = '1' WHERE key = 'format_version'",
       FV_UNSUPPORTED_FORMAT},
      {"other record size", "UPDATE meta SET value = '5776' WHERE key = 'record_size'",
       FV_UNSUPPORTED_FORMAT},
      {"unknown encryption", "UPDATE meta SET value = 'rot13' WHERE key = 'encryption'",
       FV_CORRUPT_DATA},
      {"extra table", "CREATE TABLE extra (x)", FV_CORRUPT_DATA},
      {"trigger", "CREATE TRIGGER t AFTER INSERT ON fingers BEGIN DELETE FROM meta; END",
       FV_CORRUPT_DATA},
  };
  for (const auto &a : altered) {
    write_file(path_, original_);
    raw_sql(path_, a.sql);
    EXPECT_EQ(open_status(path_), a.expected) << a.what << ": " << fvg_last_error();
  }
}

TEST_F(DamagedFile, RowsChangedOutsideTheLibraryAreNamed) {
  const struct {
    const char *what;
    const char *sql;
    const char *message;
  } cases[] = {
      {"a renamed row", "UPDATE fingers SET name = 'finger x' WHERE name = 'finger 3'",
       "the row digest does not match"},
      {"a record byte",
       "UPDATE fingers SET record = CAST(substr(record, 1, 9000) || x'00' || substr(record, 9002) "
       "AS BLOB) WHERE name = 'finger 3'",
       "finger \"finger 3\" (row 4): the row digest does not match"},
      // The table's CHECK keeps such rows out unless it is switched off.
      {"a record one byte short",
       "PRAGMA ignore_check_constraints = ON; UPDATE fingers SET record = substr(record, 1, 17327) "
       "WHERE name = 'finger 3'",
       "the record holds 17327 bytes, not 17328"},
      {"a sealed row in a plain gallery",
       "PRAGMA ignore_check_constraints = ON; UPDATE fingers SET key_id = 'x' "
       "WHERE name = 'finger 3'",
       "a sealed row in a plain gallery"},
  };
  for (const auto &c : cases) {
    write_file(path_, original_);
    std::remove((path_ + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    raw_sql(path_, c.sql);
    Contents loaded;
    EXPECT_EQ(load_contents(path_, &loaded), FV_CORRUPT_DATA) << c.what;
    EXPECT_NE(std::string(fvg_last_error()).find(c.message), std::string::npos)
        << c.what << ": " << fvg_last_error();
  }
  // A writer that keeps the digest right but stores a damaged template is
  // caught by the template's CRC.
  Bytes bad = framed_record(50);
  bad[FV_TEMPLATE_SIZE + 300] ^= 4;
  const std::string name = "finger 3";
  Bytes input(name.begin(), name.end());
  input.push_back(0);
  input.insert(input.end(), bad.begin(), bad.end());
  std::uint8_t digest[16];
  crypto_generichash(digest, 16, input.data(), input.size(), nullptr, 0);
  const auto hex = [](const std::uint8_t *p, std::size_t n) {
    std::string h;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), h += b;
    return h;
  };
  write_file(path_, original_);
  raw_sql(path_, "UPDATE fingers SET record = x'" + hex(bad.data(), bad.size()) + "', digest = x'" +
                     hex(digest, 16) + "' WHERE name = 'finger 3'");
  Contents loaded;
  EXPECT_EQ(load_contents(path_, &loaded), FV_CORRUPT_DATA);
  EXPECT_NE(std::string(fvg_last_error()).find("template 2 fails its CRC check"), std::string::npos)
      << fvg_last_error();
}

// Names written into the file outside the library that break the rules
// (a line break, an escape sequence, a NUL, bytes that are not UTF-8) are
// shown escaped on one line, their rows are damaged, and they can still be
// removed under the escaped name a listing shows.  A name that only newer
// rules refuse (a zero-width space) still loads.
TEST_F(DamagedFile, NamesWrittenOutsideTheLibraryAreShownEscapedAndCanBeRemoved) {
  const struct {
    const char *sql_name;  // as an SQL expression
    const char *shown;
    bool loads;
  } cases[] = {
      {"'two' || char(10) || 'lines'", "two\\x0alines", false},
      {"char(27) || '[31mred'", "\\x1b[31mred", false},
      {"'Ana' || char(0) || ' (revoked)'", "Ana\\x00 (revoked)", false},
      {"CAST(x'416e61ff' AS TEXT)", "Ana\\xff", false},
      {"'zero' || char(8203) || 'width'", "zero\\u200bwidth", true},
  };
  for (const auto &c : cases) {
    write_file(path_, original_);
    std::remove((path_ + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    raw_sql(path_,
            std::string("UPDATE fingers SET name = ") + c.sql_name + " WHERE name = 'finger 3'");
    if (c.loads) {
      // A row as an earlier version enrolled it: its digest is right.
      const std::string name = "zero\xE2\x80\x8Bwidth";
      Bytes input(name.begin(), name.end());
      input.push_back(0);
      const Bytes record = framed_record(3);
      input.insert(input.end(), record.begin(), record.end());
      std::uint8_t digest[16];
      crypto_generichash(digest, 16, input.data(), input.size(), nullptr, 0);
      std::string hex;
      char b[3];
      for (std::uint8_t d : digest) std::snprintf(b, sizeof b, "%02x", d), hex += b;
      raw_sql(path_, "UPDATE fingers SET digest = x'" + hex + "' WHERE id = 4");
    }
    Db db = open_db(path_);
    fvg_entry *entries = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(fvg_list(db.get(), &entries, &count), FV_OK);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) names.push_back(entries[i].name);
    fvg_free_entries(entries);
    char shown[FVG_NAME_DISPLAY_SIZE];
    ASSERT_EQ(fvg_name_display(names[3].c_str(), shown, sizeof shown), FV_OK);
    EXPECT_STREQ(shown, c.shown);
    fvg_records *raw = nullptr;
    const std::int32_t loaded = fvg_load(db.get(), &raw);
    fvg_records_free(raw);
    EXPECT_EQ(loaded == FV_OK, c.loads) << c.shown << ": " << fvg_last_error();
    if (!c.loads) {
      EXPECT_NE(std::string(fvg_last_error()).find(std::string("\"") + c.shown + "\" (row 4)"),
                std::string::npos)
          << fvg_last_error();
      fvg_problem *problems = nullptr;
      std::int32_t found = 0;
      EXPECT_EQ(fvg_check(db.get(), &problems, &found), FV_CORRUPT_DATA);
      ASSERT_EQ(found, 1);
      EXPECT_STREQ(problems[0].name, c.shown);
      fvg_free_problems(problems);
    }
    for (const std::string &n : names) EXPECT_EQ(n.find_first_of("\n\x1b"), std::string::npos);
    EXPECT_EQ(fvg_remove(db.get(), c.shown), FV_OK) << c.shown << ": " << fvg_last_error();
    Contents left;
    db.reset();
    ASSERT_EQ(load_contents(path_, &left), FV_OK) << fvg_last_error();
    EXPECT_EQ(left.size(), 7u);
  }
}

// Readers in other processes during writes see whole transactions: batch k
// (three fingers added at once) is there entirely or not at all, batches
// arrive in order, and a renamed finger is under its old name or its new
// one, never both or neither.
TEST(GalleryFaults, ReadersSeeTheOldStateOrTheNew) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  create_db(path).reset();
  const int batches = repeat(60);
  const auto record_of = [](int batch, int k) {
    return framed_record(static_cast<std::uint32_t>(batch * 3 + k));
  };
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> readers;
  const std::string report = dir / "reader";
  for (int r = 0; r < 2; ++r) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(done[1]);
      const std::string out = report + std::to_string(r);
      std::string violation;
      int loads = 0;
      fvg_db *db = nullptr;
      if (fvg_open(path.c_str(), FVG_OPEN_READONLY, nullptr, &db) != FV_OK) _exit(3);
      for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(done[0], &set);
        struct timeval now = {0, 0};
        const bool finished = select(done[0] + 1, &set, nullptr, nullptr, &now) > 0;
        fvg_records *raw = nullptr;
        if (fvg_load(db, &raw) != FV_OK) {
          violation = std::string("load failed: ") + fvg_last_error();
          break;
        }
        Records loaded(raw);
        ++loads;
        std::map<int, int> seen;  // batch -> fingers
        std::set<int> renamed_seen;
        for (int n = 1; n <= fvg_records_count(raw) && violation.empty(); ++n) {
          const std::string name = fvg_records_name(raw, n);
          int batch = -1, k = -1;
          const char kind = name[0];
          if (std::sscanf(name.c_str() + 1, "%d.%d", &batch, &k) != 2) violation = "name " + name;
          if (kind == 'm') {
            if (k != 0 || !renamed_seen.insert(batch).second) violation = "renamed twice " + name;
          }
          const Bytes expected = record_of(batch, k);
          if (std::memcmp(fvg_records_data(raw) + (n - 1) * FV_RECORD_SIZE, expected.data(),
                          FV_RECORD_SIZE) != 0)
            violation = "record of " + name;
          ++seen[batch];
        }
        int expect_batch = 0;
        for (const auto &[batch, fingers] : seen) {
          if (fingers != 3) violation = "batch " + std::to_string(batch) + " partly there";
          if (batch != expect_batch++) violation = "batch " + std::to_string(batch) + " early";
        }
        if (!violation.empty() || finished) break;
      }
      fvg_close(db);
      if (violation.empty() && loads < 2) violation = "too few loads";
      write_file(out, Bytes(violation.begin(), violation.end()));
      _exit(violation.empty() ? 0 : 1);
    }
    readers.push_back(pid);
  }
  close(done[0]);
  Db db = open_db(path);
  for (int b = 0; b < batches; ++b) {
    const std::string n0 = "b" + std::to_string(b) + ".0", n1 = "b" + std::to_string(b) + ".1",
                      n2 = "b" + std::to_string(b) + ".2";
    const char *names[] = {n0.c_str(), n1.c_str(), n2.c_str()};
    Bytes three;
    for (int k = 0; k < 3; ++k) {
      const Bytes r = record_of(b, k);
      three.insert(three.end(), r.begin(), r.end());
    }
    ASSERT_EQ(fvg_add_many(db.get(), 3, names, three.data()), FV_OK) << fvg_last_error();
    const std::string m0 = "m" + std::to_string(b) + ".0";
    ASSERT_EQ(fvg_rename(db.get(), n0.c_str(), m0.c_str()), FV_OK) << fvg_last_error();
  }
  close(done[1]);
  for (std::size_t r = 0; r < readers.size(); ++r) {
    int status = 0;
    waitpid(readers[r], &status, 0);
    const Bytes v = read_file(report + std::to_string(r));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "reader " << r << ": " << std::string(v.begin(), v.end());
  }
}

}  // namespace
}  // namespace fvg_test
