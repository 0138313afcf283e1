// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The tool against hostile or careless use: inputs that are not regular
// files or announce more than they hold, outputs that would destroy an input
// or another output, replaced files losing their mode, owner or link, write
// failures and interruptions leaving temporaries behind, and resource
// limits.  Each row of the tables is a reproducer of a fault once seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/common.hpp"
#include "support/tool_process.hpp"
#include "tools/tool_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define FV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FV_TEST_ASAN 1
#endif
#endif

namespace {

using fv_test::exists;
using fv_test::quote;
using fv_test::read_text;
using Result = fv_test::ToolResult;
namespace fs = std::filesystem;

// AddressSanitizer reserves terabytes of address space at start, so a
// program built with it cannot run under an address-space limit.
#if defined(FV_TEST_ASAN)
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif
// The emulator of a cross build reserves the guest's whole 4 GiB address
// space at start: there the tool cannot run under an address-space limit.
#ifndef FV_TEST_TOOL_EMULATED
#define FV_TEST_TOOL_EMULATED 0
#endif
constexpr bool kCanLimitToolMemory = kCanLimitMemory && !FV_TEST_TOOL_EMULATED;

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return s;
}
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k)
    s[static_cast<size_t>(3 - k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return s;
}

// Headers announcing a huge image, with next to no pixel data: a decoder
// that sizes its buffers from them first needs gigabytes.
std::string png_header(uint32_t w, uint32_t h) {
  auto chunk = [](const std::string &type, const std::string &data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(0);
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5)) +
         chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}
std::string jpeg_frame(uint16_t w, uint16_t h) {
  std::string sof("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7);
  sof += static_cast<char>(h >> 8);
  sof += static_cast<char>(h & 0xFF);
  sof += static_cast<char>(w >> 8);
  sof += static_cast<char>(w & 0xFF);
  return sof + std::string("\x01\x01\x11\x00\xFF\xD9", 6);
}
std::string bmp_header(int32_t w, int32_t h, uint16_t bits, uint32_t offset, size_t file_size) {
  std::string b = "BM" + le32(static_cast<uint32_t>(file_size)) + le32(0) + le32(offset) +
                  le32(40) + le32(static_cast<uint32_t>(w)) + le32(static_cast<uint32_t>(h));
  b += std::string("\x01\x00", 2);
  b += static_cast<char>(bits);
  b += '\0';
  b += le32(0) + le32(0) + le32(0) + le32(0) + le32(bits == 8 ? 256 : 0) + le32(0);
  if (bits == 8)
    for (int i = 0; i < 256; ++i)
      b += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
  b.resize(file_size, '\0');
  return b;
}

class BadUse : public fv_test::ToolSuite<BadUse> {
 protected:
  static void SetUpTestSuite() {
    make_dataset("fvtool-bad", 3);
    if (HasFatalFailure()) return;
    for (const char *format : {"bmp8", "pgm", "jpg"}) {
      const Result f = run({"synth", "-o", dir_ + "/" + format, "--fingers", "1", "--captures", "1",
                            "--width", "240", "--height", "96", "--format", format});
      ASSERT_EQ(f.code, 0) << f.err;
    }
  }
  // The tool run by a shell that first applies `limits` (ulimit commands).
  static Result run_limited(const std::string &limits, const std::vector<std::string> &args) {
    std::vector<std::string> a = {"-c", limits + "; exec \"$0\" \"$@\"", FV_TOOL_PATH};
    a.insert(a.end(), args.begin(), args.end());
    return fv_test::run_program("/bin/sh", dir_, a);
  }

  // A command line the tool must refuse (exit 2, the message in its error
  // output) while the named files keep their bytes.
  struct Refusal {
    const char *name;
    std::vector<std::string> args;
    const char *message;
    std::vector<std::string> untouched;  // inputs that must keep their bytes
  };
  template <std::size_t N>
  static void expect_refusals(const Refusal (&cases)[N]) {
    for (const Refusal &c : cases) {
      std::vector<std::string> before;
      for (const std::string &p : c.untouched) before.push_back(read_text(p));
      const Result r = run(c.args);
      EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
      for (size_t i = 0; i < c.untouched.size(); ++i)
        EXPECT_EQ(read_text(c.untouched[i]), before[i]) << c.name << ": " << c.untouched[i];
    }
  }

  // The first quarter of a file, as a copy interrupted early leaves it.
  static std::string quarter(const std::string &from) {
    const std::string all = read_text(from);
    return all.substr(0, all.size() / 4);
  }
  // Names in a directory that start like the tool's temporaries.
  static std::vector<std::string> temporaries(const std::string &dir) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".fv", 0) == 0) found.push_back(name);
    }
    return found;
  }
};

TEST_F(BadUse, InputsThatAreNotWhatTheyAnnounceAreRefusedBeforeTheyAreRead) {
  ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero.fvg"));
  fs::create_directory(path("fifo_set"));
  fs::copy_file(image(0, 0), path("fifo_set/f0000_c0.png"));
  ASSERT_EQ(mkfifo(path("fifo_set/f0000_c1.png").c_str(), 0600), 0);
  write_bytes(path("huge.png"), png_header(32700, 32700));
  write_bytes(path("huge.jpg"), jpeg_frame(46000, 46000));
  write_bytes(path("huge.bmp"), bmp_header(26000, 26000, 24, 54, 70));
  write_bytes(path("short.bmp"), bmp_header(4096, 2048, 8, 1078, 1094));
  write_bytes(path("cut.bmp"), quarter(path("bmp8/f0000_c0.bmp")));
  write_bytes(path("cut.pgm"), quarter(path("pgm/f0000_c0.pgm")));
  write_bytes(path("cut.jpg"), quarter(path("jpg/f0000_c0.jpg")));
  write_bytes(path("cut.png"), quarter(image(0, 0)));
  write_bytes(path("maxval0.pgm"), "P5\n100 40\n0\n" + std::string(4000, '\0'));
  // A gallery far larger than the memory allowed (sparse: no disk used).
  {
    const int fd = open(path("large.fvg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{17328} * 60000), 0);
    close(fd);
  }
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *message;
    const char *limits;  // ulimit commands; a row with limits needs kCanLimitToolMemory
  };
  const std::string out = path("out.fvt");
  // 400 MB of address space: a decoder sizing its buffers from a huge
  // header fails with "outofmem" instead of the size check's message.
  const char *kSmall = "ulimit -v 400000";
  const Case cases[] = {
      {"FIFO named like an image",
       {"extract", path("fifo.png"), "-o", out},
       "not a regular file (a FIFO)",
       nullptr},
      {"gallery linked to /dev/zero",
       {"identify", image(0, 3), path("zero.fvg")},
       "not a regular file (a character device)",
       nullptr},
      {"FIFO in a dataset",
       {"gallery", "build", path("fifo_set"), "-o", path("g.fvg")},
       "f0000_c1.png: not a regular file",
       nullptr},
      {"PNG announcing 32700 x 32700",
       {"extract", path("huge.png"), "-o", out},
       "image too large: 32700 x 32700",
       kSmall},
      {"JPEG announcing 46000 x 46000",
       {"extract", path("huge.jpg"), "-o", out},
       "image too large: 46000 x 46000",
       kSmall},
      {"70-byte BMP announcing 26000 x 26000",
       {"extract", path("huge.bmp"), "-o", out},
       "image too large: 26000 x 26000",
       kSmall},
      {"1094-byte BMP announcing 4096 x 2048",
       {"extract", path("short.bmp"), "-o", out},
       "truncated BMP",
       nullptr},
      {"first quarter of a BMP", {"extract", path("cut.bmp"), "-o", out}, "truncated BMP", nullptr},
      {"first quarter of a PGM", {"extract", path("cut.pgm"), "-o", out}, "truncated PGM", nullptr},
      {"first quarter of a JPEG",
       {"extract", path("cut.jpg"), "-o", out},
       "truncated JPEG",
       nullptr},
      {"first quarter of a PNG", {"extract", path("cut.png"), "-o", out}, "truncated PNG", nullptr},
      {"PGM with maximum value 0",
       {"extract", path("maxval0.pgm"), "-o", out},
       "maximum value 0",
       nullptr},
      {"gallery beyond the memory limit",
       {"identify", image(0, 3), path("large.fvg")},
       "out of memory",
       "ulimit -v 500000"},
  };
  for (const Case &c : cases) {
    if (c.limits != nullptr && !kCanLimitToolMemory) continue;
    std::vector<std::string> args = {"20", FV_TOOL_PATH};  // a hang fails the row, not the run
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = c.limits == nullptr ? fv_test::run_program("timeout", dir_, args)
                                         : run_limited(c.limits, c.args);
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_FALSE(exists(out)) << c.name;
  }
}

TEST_F(BadUse, OutputsThatWouldDestroyAnInputOrEachOtherAreRefused) {
  fs::create_directories(path("x1"));
  fs::create_directories(path("x2"));
  fs::copy_file(image(0, 0), path("x1/f.png"));
  fs::copy_file(image(1, 0), path("x2/f.png"));
  fs::copy_file(image(0, 0), path("same.png"));
  fs::copy_file(image(0, 0), path("copy.png"));
  fs::copy_file(image(0, 1), path("a.png"));
  fs::create_symlink("same.png", path("link_to_same.png"));
  fs::create_directories(path("full"));
  write_bytes(path("full/note.txt"), "keep me");
  const Refusal cases[] = {
      {"two images of one name",
       {"extract", path("x1/f.png"), path("x2/f.png"), "-o", path("OUT")},
       "would both be written to",
       {}},
      {"output is the input",
       {"extract", path("same.png"), "-o", path("same.png")},
       "is also an input",
       {path("same.png")}},
      {"output links to the input",
       {"extract", path("same.png"), "-o", path("link_to_same.png")},
       "is also an input",
       {path("same.png")}},
      {"record over a capture",
       {"enrol", path("a.png"), image(0, 2), image(0, 3), "-o", path("a.png")},
       "is also an input",
       {path("a.png")}},
      {"gallery over a capture",
       {"gallery", "build", images_, "-o", image(1, 2)},
       "is also an input",
       {image(1, 2)}},
      {"one capture three times",
       {"enrol", image(0, 0), image(0, 0), image(0, 0), "-o", path("xxx.fvr")},
       "same file",
       {}},
      {"a capture and its copy",
       {"enrol", path("copy.png"), image(0, 0), image(0, 1), "-o", path("xxx.fvr")},
       "identical templates",
       {}},
      {"several templates to standard output",
       {"extract", image(0, 0), image(0, 1), "-o", "-"},
       "standard output",
       {}},
      {"crop and overlay to one file",
       {"roi", image(0, 0), "-o", path("r.png"), "--overlay", path("r.png")},
       "are the same file",
       {}},
      {"synth into a directory with files",
       {"synth", "-o", path("full"), "--fingers", "1", "--captures", "1"},
       "not empty",
       {path("full/note.txt")}},
  };
  expect_refusals(cases);
  EXPECT_FALSE(exists(path("OUT")));
  EXPECT_FALSE(exists(path("xxx.fvr")));
  EXPECT_TRUE(fs::is_symlink(path("link_to_same.png")));
  EXPECT_EQ(std::vector<std::string>{"note.txt"}, [&] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(path("full"))) names.push_back(e.path().filename());
    return names;
  }());
}

// Outputs against everything a command reads or is part of a gallery in
// use: the dataset's captures, the names the command derives (--plot's
// _roc, _hist and .svg), the key file, and the log, shared-memory file and
// journal of a gallery.  Each gave exit 0 and destroyed a file.
TEST_F(BadUse, OutputsAreCheckedAgainstInputsDerivedNamesAndGalleryParts) {
  const std::string db = path("parts.db"), key = path("parts.key");
  ASSERT_EQ(run({"gallery", "import", db, images_}).code, 0);
  ASSERT_EQ(run({"gallery", "key-generate", key}).code, 0);
  ASSERT_EQ(run({"gallery", "export", db, "-o", path("parts.fvg")}).code, 0);
  fs::create_directories(path("sheet"));
  ASSERT_EQ(run({"explain", image(0, 0), "-o", path("sheet")}).code, 0);
  const Refusal cases[] = {
      {"eval --scores onto a capture",
       {"eval", images_, "--scores", image(0, 0)},
       "is also an input",
       {image(0, 0)}},
      {"eval --plot onto a capture",
       {"eval", images_, "--plot", image(1, 0)},
       "is also an input",
       {image(1, 0)}},
      {"eval --gallery and --scores one file",
       {"eval", images_, "--gallery", path("e1.db"), "--scores", path("e1.db")},
       "are the same file",
       {}},
      {"eval --gallery onto the DET curve's SVG",
       {"eval", images_, "--gallery", path("P.svg"), "--plot", path("P.png")},
       "are the same file",
       {}},
      {"eval --scores onto the ROC curve",
       {"eval", images_, "--plot", path("S.png"), "--scores", path("S_roc.png")},
       "are the same file",
       {}},
      {"eval --scores onto the key",
       {"eval", images_, "--key", key, "--scores", key},
       "is also an input",
       {key}},
      {"explain onto its own input",
       {"explain", path("sheet/contact_sheet.png"), "-o", path("sheet")},
       "is also an input",
       {path("sheet/contact_sheet.png")}},
      {"export onto the gallery's log",
       {"gallery", "export", db, "-o", db + "-wal"},
       "is the log of the gallery",
       {db + "-wal"}},
      {"export's names onto the shared-memory file",
       {"gallery", "export", db, "-o", path("x.fvg"), "--names", db + "-shm"},
       "shared-memory file of the gallery",
       {db + "-shm"}},
      {"export onto the journal",
       {"gallery", "export", db, "-o", db + "-journal"},
       "journal of the gallery",
       {}},
      {"names read from the gallery's own log",
       {"gallery", "import-records", db, path("parts.fvg"), "--names", db + "-wal"},
       "not a file to read on its own",
       {}},
  };
  expect_refusals(cases);
  for (const char *never : {"e1.db", "P.svg", "P.png", "S.png", "x.fvg"})
    EXPECT_FALSE(exists(path(never))) << never;
  EXPECT_FALSE(exists(db + "-journal"));
}

// Names a command makes itself in a directory are written as new files of
// the caller's, never through a symbolic link or into a FIFO found there,
// which another user may have planted (as root, explain -o DIR overwrote a
// root-only file through DIR/stages.json).
TEST_F(BadUse, NamesACommandMakesFollowNoLinkPlantedThere) {
  write_bytes(path("victim"), "secret");
  fs::create_directories(path("planted"));
  const std::string victim = path("victim");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string planted;  // the derived name, a link to the victim
  };
  const Case cases[] = {
      {"explain -o DIR: stages.json",
       {"explain", image(0, 0), "-o", path("planted/x")},
       path("planted/x/stages.json")},
      {"explain -o DIR: a plane",
       {"explain", image(0, 0), "-o", path("planted/y")},
       path("planted/y/05_small_feature.png")},
      {"explain PROBE RECORD -o DIR: cascade.json",
       {"explain", image(0, 3), path("rec.fvr"), "-o", path("planted/z")},
       path("planted/z/cascade.json")},
      {"eval --plot: the ROC curve",
       {"eval", images_, "--plot", path("planted/det.png")},
       path("planted/det_roc.svg")},
      {"extract -o DIR: a template",
       {"extract", image(0, 0), image(1, 0), "-o", path("planted/t")},
       path("planted/t/f0001_c0.fvt")},
      {"gallery build: its index",
       {"gallery", "build", images_, "-o", path("planted/g.fvg")},
       path("planted/g.fvg.json")},
  };
  ASSERT_EQ(run({"enrol", image(0, 0), image(0, 1), image(0, 2), "-o", path("rec.fvr")}).code, 0);
  for (const Case &c : cases) {
    fs::create_directories(fs::path(c.planted).parent_path());
    fs::create_symlink(victim, c.planted);
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(read_text(victim) == "secret") << c.name << ": written through the link";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.planted))) << c.name;
    write_bytes(victim, "secret");
  }
  // A FIFO is replaced, not written into (which would wait for a reader).
  fs::create_directories(path("planted/f"));
  ASSERT_EQ(mkfifo(path("planted/f/stages.json").c_str(), 0600), 0);
  const Result fifo = fv_test::run_program(
      "timeout", dir_, {"20", FV_TOOL_PATH, "explain", image(0, 0), "-o", path("planted/f")});
  EXPECT_EQ(fifo.code, 0) << fifo.err;
  EXPECT_TRUE(fs::is_regular_file(path("planted/f/stages.json")));
}

// As root, in directories others may write: a template, record or gallery
// file of another user is not replaced (it kept its owner, and mode 0666,
// so that the biometric data became theirs), and a link another user
// planted in a shared sticky directory is not followed.
TEST_F(BadUse, AsRootNoBiometricFileIsHandedToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (files of another owner)";
  const std::string shared = path("shared");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string db = path("owned.db");
  ASSERT_EQ(run({"gallery", "import", db, images_}).code, 0);
  write_bytes(path("root_only"), "secret");
  fs::permissions(path("root_only"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(path("root_only"), shared + "/planted.fvt");
  ASSERT_EQ(lchown((shared + "/planted.fvt").c_str(), 65534, 65534), 0);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string theirs;  // another user's file (0666) there, or "" for none
    const char *message;
  };
  const Case cases[] = {
      {"a template",
       {"extract", image(0, 0), "-o", shared + "/t.fvt"},
       shared + "/t.fvt",
       "belongs to another user (user id 65534)"},
      {"a record",
       {"enrol", image(0, 0), image(0, 1), image(0, 2), "-o", shared + "/r.fvr"},
       shared + "/r.fvr",
       "never handed to another owner"},
      {"exported records",
       {"gallery", "export", db, "-o", shared + "/e.fvg"},
       shared + "/e.fvg",
       "belongs to another user"},
      {"exported names",
       {"gallery", "export", db, "-o", path("e2.fvg"), "--names", shared + "/n"},
       shared + "/n",
       "belongs to another user"},
      {"through another user's link",
       {"extract", image(0, 0), "-o", shared + "/planted.fvt"},
       "",
       "a symbolic link of another user (user id 65534) in a shared directory"},
  };
  for (const Case &c : cases) {
    if (!c.theirs.empty()) {
      write_bytes(c.theirs, "theirs");
      fs::permissions(c.theirs, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write);
      ASSERT_EQ(chown(c.theirs.c_str(), 65534, 65534), 0);
    }
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    if (!c.theirs.empty()) {
      EXPECT_EQ(read_text(c.theirs), "theirs") << c.name;
    }
  }
  EXPECT_EQ(read_text(path("root_only")), "secret");
  EXPECT_FALSE(exists(path("e2.fvg")));
}

// A tool that crashes leaves no core dump: templates and decrypted records
// pass through it (a core of `identify` held every record of a sealed
// gallery).
TEST_F(BadUse, ACrashedToolLeavesNoCoreDump) {
  if (FV_TEST_EMULATED) GTEST_SKIP() << "an emulator writes the core dumps of its guest itself";
  const std::string pattern = read_text("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
    GTEST_SKIP() << "core dumps are not written into the working directory here";
  const std::string where = path("cores");
  fs::create_directories(where);
  const auto cores = [&] {
    int n = 0;
    for (const auto &e : fs::directory_iterator(where))
      n += e.path().filename().string().rfind("core", 0) == 0 ? 1 : 0;
    return n;
  };
  const auto crash = [&](const std::string &command) {
    fv_test::run_program("/bin/sh", where,
                         {"-c", "ulimit -c unlimited 2>/dev/null; cd " + quote(where) + " && " +
                                    command + " & sleep 0.5; kill -SEGV $!; wait"});
  };
  crash("exec sleep 5");  // the control: a process that may dump does
  if (cores() == 0) GTEST_SKIP() << "this system writes no core dumps";
  fs::remove_all(where);
  fs::create_directories(where);
  // The tool, crashed while it waits for a gallery that another writer holds.
  const std::string db = path("held.db");
  ASSERT_EQ(run({"gallery", "import", db, images_}).code, 0);
  const int holder = fork();
  if (holder == 0) {
    execlp("python3", "python3", "-c",
           ("import sqlite3, time\nc = sqlite3.connect(" + quote(db) +
            ", isolation_level=None)\nc.execute('BEGIN IMMEDIATE')\ntime.sleep(3)")
               .c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  usleep(300000);
  crash("exec " + quote(FV_TOOL_PATH) + " gallery remove " + quote(db) + " f0000");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(cores(), 0) << "the tool left a core dump";
}

TEST_F(BadUse, ReplacedOutputsKeepTheirLinkModeAndKindAndNewOnesAreOwnerOnly) {
  const std::string ref = path("ref.fvt");
  ASSERT_EQ(run({"extract", image(2, 0), "-o", ref}).code, 0);
  const std::string want = read_text(ref);
  ASSERT_EQ(want.size(), 5776u);
  auto mode_of = [](const std::string &p) { return fs::status(p).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode_of(ref), fs::perms::owner_read | fs::perms::owner_write) << "new template";

  // A replaced file keeps its mode; a template's stays within 0600.
  const auto group_read = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  write_bytes(path("kept.fvt"), "old");
  fs::permissions(path("kept.fvt"), group_read);
  ASSERT_EQ(run({"extract", image(2, 0), "-o", path("kept.fvt")}).code, 0);
  EXPECT_EQ(read_text(path("kept.fvt")), want);
  EXPECT_EQ(mode_of(path("kept.fvt")), fs::perms::owner_read | fs::perms::owner_write);
  write_bytes(path("kept.png"), "old");
  fs::permissions(path("kept.png"), group_read);
  ASSERT_EQ(run({"show", ref, "-o", path("kept.png")}).code, 0);
  EXPECT_EQ(mode_of(path("kept.png")), group_read);

  // A symbolic link is written through and stays a link, dangling or not.
  write_bytes(path("target.fvt"), "old");
  fs::create_symlink("target.fvt", path("link.fvt"));
  fs::create_symlink("made.fvt", path("dangling.fvt"));
  for (const char *link : {"link.fvt", "dangling.fvt"}) {
    ASSERT_EQ(run({"extract", image(2, 0), "-o", path(link)}).code, 0) << link;
    EXPECT_TRUE(fs::is_symlink(path(link))) << link;
    EXPECT_EQ(read_text(path(link)), want) << link;
  }
  EXPECT_EQ(read_text(path("made.fvt")), want);

  // A FIFO is written into, not replaced by a regular file.
  ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_text(path("out.fifo")); });
  const Result fifo = run({"extract", image(2, 0), "-o", path("out.fifo")});
  // Should the tool not have opened the FIFO, this releases the reader.
  const int release = open(path("out.fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(fifo.code, 0) << fifo.err;
  EXPECT_EQ(received, want);
  EXPECT_TRUE(fs::is_fifo(path("out.fifo")));

  // "-" and /dev/stdout are the tool's standard output (descriptor 1 carries
  // the library's lines to /dev/null), /dev/stderr its standard error.
  for (const char *name : {"-", "/dev/stdout"}) {
    const Result r = run({"extract", image(2, 0), "-o", name});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, want) << name;
  }
  const Result to_stderr = run({"extract", image(2, 0), "-o", "/dev/stderr"});
  EXPECT_EQ(to_stderr.code, 0);
  EXPECT_EQ(to_stderr.err, want);

  // The temporary name is short: an output name of 250 characters works.
  const std::string long_name = path(std::string(246, 'n') + ".fvt");
  EXPECT_EQ(run({"extract", image(2, 0), "-o", long_name}).code, 0);
  EXPECT_EQ(read_text(long_name), want);
  EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(BadUse, AsRootDevicesAreNotReplacedAndOwnersAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (device nodes, other owners)";
  // A null device of the test's own, so that a fault cannot replace the
  // system's /dev/null.
  const std::string node = path("null");
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make device nodes here";
  const Result r = run({"extract", image(2, 1), "-o", node});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(node));

  // A picture keeps the owner of the file it replaces.
  write_bytes(path("theirs.png"), "old");
  ASSERT_EQ(chown(path("theirs.png").c_str(), 65534, 65534), 0);
  ASSERT_EQ(run({"extract", image(2, 1), "-o", path("mine.fvt")}).code, 0);
  ASSERT_EQ(run({"show", path("mine.fvt"), "-o", path("theirs.png")}).code, 0);
  struct stat st {};
  ASSERT_EQ(stat(path("theirs.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(BadUse, FailedWritesReportTheCauseKeepTheOldFileAndLeaveNoTemporary) {
  fs::create_directories(path("w"));
  write_bytes(path("w/t.fvt"), "old content");
  // A 4 KiB file size limit (SIGXFSZ would end the tool without a word),
  // and a device that is always full.
  const Result limited =
      run_limited("ulimit -f 4", {"extract", image(1, 1), "-o", path("w/t.fvt")});
  EXPECT_EQ(limited.code, 2);
  EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
  EXPECT_EQ(read_text(path("w/t.fvt")), "old content");
  // As root a full device of the test's own, so that a fault cannot replace
  // the system's /dev/full (which a user cannot replace).
  std::string full_device = "/dev/full";
  if (geteuid() == 0) {
    full_device = path("w_full");
    if (mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) full_device.clear();
  }
  if (!full_device.empty()) {
    const Result full = run({"extract", image(1, 1), "-o", full_device});
    EXPECT_EQ(full.code, 2);
    EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
    EXPECT_TRUE(fs::is_character_file(full_device));
  }
  // bmp8 images are encoded by the library's SaveImage, whose write errors
  // must surface too.
  const Result bmp = run_limited("ulimit -f 4", {"synth", "-o", path("w/bmp"), "--fingers", "1",
                                                 "--captures", "1", "--format", "bmp8"});
  EXPECT_EQ(bmp.code, 2);
  EXPECT_NE(bmp.err.find("File too large"), std::string::npos) << bmp.err;
  EXPECT_FALSE(exists(path("w/bmp")));
  EXPECT_TRUE(temporaries(path("w")).empty());
}

TEST_F(BadUse, SynthIntoAnEmptyDirectoryKeepsItsMode) {
  const std::string out = path("empty_0700");
  fs::create_directory(out);
  fs::permissions(out, fs::perms::owner_all);
  ASSERT_EQ(run({"synth", "-o", out, "--fingers", "1", "--captures", "1"}).code, 0);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_TRUE(exists(out + "/f0000_c0.png"));
}

TEST_F(BadUse, InterruptedSynthLeavesEitherTheWholeDatasetOrNothing) {
  const std::string out = path("interrupted");
  fv_test::run_program("timeout", dir_,
                       {"-s", "INT", "0.3", FV_TOOL_PATH, "synth", "-o", out, "--fingers", "300",
                        "--captures", "4", "--threads", "2"});
  if (exists(out)) {  // a very fast machine finished first
    EXPECT_TRUE(exists(out + "/synth.json"));
    EXPECT_TRUE(exists(out + "/f0299_c3.png"));
  }
  EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(BadUse, AFingerWhoseCapturesAreOneImageIsNotEnrolled) {
  const std::string set = path("copies");
  fs::create_directories(set);
  for (int c = 0; c < 3; ++c) {
    fs::copy_file(image(0, 0), set + "/f0000_c" + std::to_string(c) + ".png");
    fs::copy_file(image(1, c), set + "/f0001_c" + std::to_string(c) + ".png");
  }
  const Result r = run({"gallery", "build", set, "-o", path("copies.fvg")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("f0000: enrolment rejected (fewer than three usable captures: 1 usable of "
                       "3 captures, 2 repeated"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_text(path("copies.fvg")).size(), 17328u);
}

TEST_F(BadUse, IndexOfAnotherGalleryIsNotUsedForNames) {
  const std::string g = path("named.fvg");
  ASSERT_EQ(run({"gallery", "build", images_, "-o", g}).code, 0);
  EXPECT_EQ(
      run({"identify", image(1, 3), g}).out.rfind("match: f0001 (record 2), decision distance ", 0),
      0u);
  // The gallery replaced by its second record alone, the index left beside it.
  const std::string bytes = read_text(g);
  write_bytes(g, bytes.substr(17328, 17328));
  const Result r = run({"identify", image(1, 3), g});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("match: record 1, decision distance ", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("does not describe this gallery"), std::string::npos) << r.err;
}

TEST(ParallelFor, GoesOnWithFewerThreadsWhenTheSystemRefusesMore) {
  if (!kCanLimitMemory) GTEST_SKIP() << "an address-space limit stops a sanitized program";
  // In a child: the address space limited to what it uses plus 48 MiB, so
  // that only a few of 64 thread stacks (8 MiB each by default) fit.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (rlim_t{48} << 20);
    const struct rlimit rl = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    std::vector<std::atomic<int>> runs(2000);
    try {
      fvtool::parallel_for(runs.size(), 64, [&](size_t i) { runs[i].fetch_add(1); });
    } catch (...) {
      _exit(4);
    }
    for (const std::atomic<int> &r : runs)
      if (r.load() != 1) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died (terminate on a failed thread start?)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
