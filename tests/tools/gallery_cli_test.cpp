// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The tool's gallery commands end to end: a gallery database enrolled,
// changed, checked, exported and imported from the command line, enrolment
// with retries, identification that names the finger from the database,
// sealed galleries with and without their key, and damaged rows, record
// files and probes, which must be errors that name them and never look like
// "no match".
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/tool_process.hpp"
#include "tools/tool_fixture.hpp"

namespace {

using Result = fv_test::ToolResult;
using fv_test::exists;
using fv_test::read_text;

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned mode_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Runs SQL on a gallery file behind the tool's back, as someone editing it
// would.
void raw_sql(const std::string &path, const std::string &sql) {
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  char *error = nullptr;
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error != nullptr ? error : "") << "\n"
      << sql;
  sqlite3_free(error);
  sqlite3_close(conn);
}

class GalleryTool : public fv_test::ToolSuite<GalleryTool> {
 protected:
  // Four fingers of four captures, each of which enrols from its first three.
  static void SetUpTestSuite() { make_dataset("fvtool-gallery", 4); }
  static Result run_with_key_setting(const std::string &key, const std::vector<std::string> &args) {
    setenv("FINGERVEIN_GALLERY_KEY", key.c_str(), 1);
    const Result r = run(args);
    unsetenv("FINGERVEIN_GALLERY_KEY");
    return r;
  }
  // A new gallery holding every finger of the dataset (f0000 .. f0003).
  static std::string imported(const std::string &name, const std::vector<std::string> &more = {}) {
    const std::string db = path(name);
    std::vector<std::string> args = {"gallery", "import", db, images_};
    args.insert(args.end(), more.begin(), more.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return db;
  }
  static std::vector<std::string> names(const std::string &db) {
    const Result r = run({"gallery", "list", db, "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> out;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    for (const auto &f : doc["fingers"]) out.push_back(f["name"].get<std::string>());
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(GalleryTool, ImportedFingersAreIdentifiedByNameAndChangeOneTransactionAtATime) {
  const std::string db = imported("g.db");
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(names(db), (Names{"f0000", "f0001", "f0002", "f0003"}));
  for (int f = 0; f < 4; ++f) {
    const Result id = run({"identify", image(f, 3), db});
    EXPECT_EQ(id.code, 0) << id.err;
    const std::string want =
        "match: f000" + std::to_string(f) + " (record " + std::to_string(f + 1) + "), decision";
    EXPECT_EQ(id.out.rfind(want, 0), 0u) << id.out;
  }
  EXPECT_EQ(run({"gallery", "rename", db, "f0002", "Zoë, left index"}).code, 0);
  EXPECT_EQ(run({"gallery", "remove", db, "f0000"}).code, 0);
  EXPECT_EQ(names(db), (Names{"f0001", "Zoë, left index", "f0003"}));
  EXPECT_EQ(run({"identify", image(2, 3), db}).out.rfind("match: Zoë, left index (record 2), ", 0),
            0u);
  const Result gone = run({"identify", image(0, 3), db});
  EXPECT_EQ(gone.code, 1) << gone.err;
  EXPECT_EQ(gone.out.rfind("no match (nearest: ", 0), 0u) << gone.out;
  const Result v = run({"verify", image(3, 3), db, "--name", "f0003"});
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.out.find("decision: match"), std::string::npos) << v.out;
  EXPECT_EQ(run({"verify", image(3, 3), db}).code, 2);  // which finger?
  const Result check = run({"gallery", "check", db});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("ok: 3 finger(s)"), std::string::npos) << check.out;
  EXPECT_EQ(run({"info", db}).code, 0);

  // Refused changes leave the gallery as it was.
  const Result taken = run({"gallery", "rename", db, "f0001", "f0003"});
  EXPECT_EQ(taken.code, 2);
  EXPECT_NE(taken.err.find("enrolled already"), std::string::npos) << taken.err;
  const Result missing = run({"gallery", "remove", db, "nobody"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("no finger named \"nobody\""), std::string::npos) << missing.err;
  // A second import holds a name that is taken: nothing of it goes in.
  const Result again = run({"gallery", "import", db, images_});
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("\"f0001\" is enrolled already"), std::string::npos) << again.err;
  EXPECT_EQ(names(db), (Names{"f0001", "Zoë, left index", "f0003"}));
}

TEST_F(GalleryTool, AddRetriesWithTheNextCapturesAsATerminalDoes) {
  const std::string db = path("add.db");
  ASSERT_EQ(run({"gallery", "create", db}).code, 0);
  // Another finger's capture among the first three: the fusion that holds
  // it is refused; the session then tries every triple with the fourth.
  const std::vector<std::string> captures = {image(1, 0), image(2, 1), image(1, 1), image(1, 2),
                                             image(1, 3)};
  std::vector<std::string> args = {"gallery", "add", db, "Ana"};
  args.insert(args.end(), captures.begin(), captures.end());
  const Result unlimited = run(args);
  EXPECT_EQ(unlimited.code, 2);
  EXPECT_NE(unlimited.err.find("give --attempts 5"), std::string::npos) << unlimited.err;
  std::vector<std::string> three(args.begin(), args.begin() + 7);
  const Result refused = run(three);
  EXPECT_EQ(refused.code, 1) << refused.err;
  EXPECT_NE(refused.err.find("Ana: enrolment rejected (no three usable captures agree: 3 usable "
                             "of 3 captures; 1 fusion call(s))"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(names(db), Names{});
  args.insert(args.end(), {"--attempts", "5"});
  const Result retried = run(args);
  ASSERT_EQ(retried.code, 0) << retried.err;
  EXPECT_NE(retried.out.find("captures 1, 3 and 4 fused; 3 fusion(s)"), std::string::npos)
      << retried.out;
  EXPECT_EQ(run({"identify", image(1, 0), db}).out.rfind("match: Ana (record 1), ", 0), 0u);
  const Result twice = run({"gallery", "add", db, "Ana", image(0, 0), image(0, 1), image(0, 2)});
  EXPECT_EQ(twice.code, 2);
  EXPECT_NE(twice.err.find("enrolled already"), std::string::npos) << twice.err;

  // One capture given twice, as the same file or as a copy.
  std::ifstream in(image(0, 0), std::ios::binary);
  write_bytes(path("copy.png"), std::string(std::istreambuf_iterator<char>(in), {}));
  const std::pair<std::vector<std::string>, const char *> repeated[] = {
      {{image(0, 0), image(0, 1), image(0, 0)}, "captures 1 and 3 are the same file"},
      {{image(0, 0), image(0, 1), image(0, 2), path("copy.png")},
       "captures 1 and 4 give identical templates"},
  };
  for (const auto &c : repeated) {
    std::vector<std::string> a = {"gallery", "add", db, "Bo", "--attempts", "4"};
    a.insert(a.end(), c.first.begin(), c.first.end());
    const Result r = run(a);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.second), std::string::npos) << r.err;
  }
  EXPECT_EQ(names(db), Names{"Ana"});
}

TEST_F(GalleryTool, ExportAndImportRecordsCarryTheRecordsAndTheirNames) {
  const std::string db = imported("ex.db");
  ASSERT_EQ(run({"gallery", "build", images_, "-o", path("built.fvg")}).code, 0);
  const Result ex = run({"gallery", "export", db, "-o", path("ex.fvg"), "--names", path("ex.txt")});
  ASSERT_EQ(ex.code, 0) << ex.err;
  // The same records as the record file of the same dataset, 0600.
  EXPECT_EQ(read_text(path("ex.fvg")), read_text(path("built.fvg")));
  EXPECT_EQ(read_text(path("ex.txt")), "f0000\nf0001\nf0002\nf0003\n");
  EXPECT_EQ(mode_of(path("ex.fvg")), 0600u);
  EXPECT_EQ(mode_of(path("ex.txt")), 0600u);
  // A record file of several records is one `info` reads.
  const Result info = run({"info", path("built.fvg")});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("record 2 (f0001)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("framing: ok"), std::string::npos) << info.out;

  struct Case {
    std::vector<std::string> extra;
    Names names;
  };
  const Case cases[] = {
      {{"--names", path("renamed.txt")}, {"a", "b", "c", "d"}},
      {{}, {"f0000", "f0001", "f0002", "f0003"}},  // the index beside the record file
  };
  write_bytes(path("renamed.txt"), "a\nb\nc\nd\n");
  int k = 0;
  for (const Case &c : cases) {
    const std::string target = path("in" + std::to_string(k++) + ".db");
    std::vector<std::string> args = {"gallery", "import-records", target, path("built.fvg")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(names(target), c.names);
    EXPECT_EQ(mode_of(target), 0600u);
  }
  // Without names: "record N", said on stderr.
  const Result bare = run({"gallery", "import-records", path("bare.db"), path("ex.fvg")});
  ASSERT_EQ(bare.code, 0) << bare.err;
  EXPECT_NE(bare.err.find("named \"record N\""), std::string::npos) << bare.err;
  EXPECT_EQ(names(path("bare.db"))[3], "record 4");
  // Names that do not fit the records: nothing is created.
  write_bytes(path("three.txt"), "a\nb\nc\n");
  const Result short_names = run(
      {"gallery", "import-records", path("no.db"), path("ex.fvg"), "--names", path("three.txt")});
  EXPECT_EQ(short_names.code, 2);
  EXPECT_NE(short_names.err.find("3 name(s) for 4 record(s)"), std::string::npos)
      << short_names.err;
  EXPECT_FALSE(exists(path("no.db")));
}

TEST_F(GalleryTool, AnImportThatFailsLeavesNoGalleryBehind) {
  const std::string set = path("broken_set");
  ASSERT_EQ(system(("mkdir -p " + fv_test::quote(set)).c_str()), 0);
  for (int c = 0; c < 3; ++c) {
    std::ifstream in(image(0, c), std::ios::binary);
    write_bytes(set + "/f0000_c" + std::to_string(c) + ".png",
                std::string(std::istreambuf_iterator<char>(in), {}));
  }
  write_bytes(set + "/f0001_c0.png", "not an image");
  write_bytes(set + "/f0001_c1.png", "not an image");
  write_bytes(set + "/f0001_c2.png", "not an image");
  const Result r = run({"gallery", "import", path("never.db"), set});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("f0001_c"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(path("never.db")));
  EXPECT_FALSE(exists(path("never.db-wal")));
  // Records that do not fit the file size limit: the new gallery is removed.
  const Result full =
      fv_test::run_program("bash", dir_,
                           {"-c", "ulimit -f 40 && exec \"$0\" \"$@\"", FV_TOOL_PATH, "gallery",
                            "import", path("full.db"), images_});
  EXPECT_EQ(full.code, 2);
  EXPECT_NE(full.err.find("no space left"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("the new gallery is removed"), std::string::npos) << full.err;
  for (const char *suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(exists(path("full.db") + suffix));
}

TEST_F(GalleryTool, DamageIsAnErrorNamingItNeverANegative) {
  const std::string db = imported("damaged.db");
  ASSERT_EQ(run({"gallery", "export", db, "-o", path("damaged.fvg")}).code, 0);
  raw_sql(db, "UPDATE fingers SET record = zeroblob(17328) WHERE name = 'f0001'");
  std::string records = read_text(path("damaged.fvg"));
  records[2 * 17328 + 5776 + 3000] = static_cast<char>(records[2 * 17328 + 5776 + 3000] ^ 0x20);
  write_bytes(path("damaged.fvg"), records);
  ASSERT_EQ(run({"extract", image(2, 3), "-o", path("probe.fvt")}).code, 0);
  std::string flipped = read_text(path("probe.fvt"));
  flipped[2000] = static_cast<char>(flipped[2000] ^ 0x01);
  write_bytes(path("flipped.fvt"), flipped);
  write_bytes(path("zero.fvt"), std::string(5776, '\0'));
  // A uniform image extracts to a well-framed template without a vein pixel.
  write_bytes(path("grey.pgm"), "P5\n240 96\n255\n" + std::string(240 * 96, '\x80'));
  ASSERT_EQ(run({"extract", path("grey.pgm"), "-o", path("blank.fvt")}).code, 0);

  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const std::string row = "finger \"f0001\" (row 2)";
  const Case cases[] = {
      // Searched through the index: the damaged row is met as a candidate
      // (a capture of that finger); fvg_check finds it in any case.
      {{"identify", image(1, 3), db}, row.c_str()},
      {{"verify", image(1, 3), db, "--name", "f0001"}, row.c_str()},
      {{"gallery", "export", db, "-o", path("never.fvg")}, row.c_str()},
      {{"identify", image(3, 3), path("damaged.fvg")}, "record 3: not a valid enrolment record"},
      {{"verify", image(2, 3), path("damaged.fvg"), "-n", "3"}, "record 3: not a valid"},
      {{"gallery", "import-records", path("never.db"), path("damaged.fvg")}, "record 3"},
      {{"identify", path("zero.fvt"), path("damaged.fvg")}, "zero.fvt: not a valid template"},
      {{"identify", path("flipped.fvt"), db}, "flipped.fvt: not a valid template (its CRC"},
      {{"identify", path("blank.fvt"), path("damaged.fvg")}, "blank.fvt: the template holds no"},
      {{"verify", path("blank.fvt"), path("damaged.fvg"), "-n", "1"}, "holds no vein pixel"},
  };
  for (const Case &c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << c.args[1] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("no match"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(exists(path("never.fvg")));
  EXPECT_FALSE(exists(path("never.db")));
  // check names every damaged row, and info says what it found.
  raw_sql(db, "UPDATE fingers SET digest = zeroblob(16) WHERE name = 'f0003'");
  const Result check = run({"gallery", "check", db});
  EXPECT_EQ(check.code, 2);
  EXPECT_NE(check.err.find(row), std::string::npos) << check.err;
  EXPECT_NE(check.err.find("finger \"f0003\" (row 4): the row digest does not match"),
            std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("2 finding(s)"), std::string::npos) << check.err;
  const Result info = run({"info", db});
  EXPECT_EQ(info.code, 1);
  EXPECT_NE(info.out.find("2 finding(s)"), std::string::npos) << info.out;
  // Undamaged fingers are still verified one by one.
  EXPECT_EQ(run({"verify", image(2, 3), db, "--name", "f0002"}).code, 0);
}

TEST_F(GalleryTool, SealedGalleryNeedsItsKeyAndNeverShowsIt) {
  const std::string key = path("terminal.key"), other = path("other.key");
  ASSERT_EQ(run({"gallery", "key-generate", key}).code, 0);
  ASSERT_EQ(run({"gallery", "key-generate", other}).code, 0);
  EXPECT_EQ(mode_of(key), 0600u);
  const Result overwrite = run({"gallery", "key-generate", key});
  EXPECT_EQ(overwrite.code, 2);  // a key is never replaced
  const std::string key_bytes = read_text(key);
  ASSERT_EQ(key_bytes.size(), 32u);
  std::string key_hex;
  for (unsigned char c : key_bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    key_hex += h;
  }
  const std::string db = imported("sealed.db", {"--key", key});
  EXPECT_EQ(mode_of(db), 0600u);
  const std::string built = path("keyed.fvg");
  ASSERT_EQ(run({"gallery", "build", images_, "-o", built}).code, 0);

  struct Case {
    std::vector<std::string> args;
    const char *key_setting;  // FINGERVEIN_GALLERY_KEY, or nullptr
    int code;
    const char *text;  // in stdout (code 0) or stderr
  };
  const Case cases[] = {
      {{"gallery", "list", db}, nullptr, 0, "4 finger(s), sealed (key id "},
      {{"identify", image(1, 3), db}, nullptr, 2, "its key file is needed"},
      {{"identify", image(1, 3), db, "--key", key}, nullptr, 0, "match: f0001 (record 2)"},
      {{"identify", image(1, 3), db}, key.c_str(), 0, "match: f0001 (record 2)"},
      {{"identify", image(1, 3), db, "--key", other}, nullptr, 2, "other.key holds another key"},
      {{"gallery", "check", db, "--key", key}, nullptr, 0, "ok: 4 finger(s)"},
      {{"gallery", "add", db, "X", image(0, 0), image(0, 1), image(0, 2)},
       nullptr,
       2,
       "needed to enrol"},
      {{"info", db}, nullptr, 0, "records not checked: the gallery is sealed"},
      // With a key set, a plain gallery is refused, whatever the route: anyone
      // who can write the file could have put it in place of the sealed one.
      {{"identify", image(1, 3), imported("plain.db")},
       key.c_str(),
       2,
       "not encrypted, but a key was given (the key of FINGERVEIN_GALLERY_KEY)"},
      {{"gallery", "check", path("plain.db")}, key.c_str(), 2, "not encrypted"},
      {{"identify", image(1, 3), path("plain.db"), "--key", key}, nullptr, 2, "not encrypted"},
      // ... and so is a record file, whose index could name anyone.
      {{"identify", image(1, 3), built}, key.c_str(), 2, "only a sealed gallery database is used"},
  };
  for (const Case &c : cases) {
    const Result r =
        c.key_setting != nullptr ? run_with_key_setting(c.key_setting, c.args) : run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
    for (const std::string *text : {&r.out, &r.err}) {
      EXPECT_EQ(text->find(key_hex), std::string::npos);
      EXPECT_EQ(text->find(key_bytes), std::string::npos);
    }
  }
  // A sealed row moved to another name is named, not matched.
  raw_sql(db,
          "UPDATE fingers SET record = (SELECT record FROM fingers WHERE name = 'f0002'), "
          "nonce = (SELECT nonce FROM fingers WHERE name = 'f0002') WHERE name = 'f0001'");
  const Result moved = run({"identify", image(1, 3), db, "--key", key});
  EXPECT_EQ(moved.code, 2);
  EXPECT_NE(moved.err.find("finger \"f0001\" (row 2): the sealed record fails authentication"),
            std::string::npos)
      << moved.err;
}

// What a gallery, an index, a names file or a key says about itself is not
// taken on trust: names edited into a database print as one escaped line,
// an index whose names are not covered by its digest or break the name
// rules names nothing, names files are checked line by line, a key that is
// a FIFO is refused at once, and explain checks what it compares as verify
// does.
TEST_F(GalleryTool, WhatFilesSayAboutThemselvesIsCheckedBeforeItIsShown) {
  const std::string db = imported("edited.db");
  ASSERT_EQ(run({"gallery", "export", db, "-o", path("edited.fvg")}).code, 0);
  ASSERT_EQ(run({"gallery", "build", images_, "-o", path("idx.fvg")}).code, 0);
  raw_sql(db,
          "UPDATE fingers SET name = 'f0003' || char(10) || '       9  2025-01-01 00:00:00 UTC  "
          "admin' WHERE name = 'f0003'; UPDATE fingers SET name = CAST(x'416e61ff' AS TEXT) "
          "WHERE name = 'f0002'; UPDATE fingers SET name = char(27) || '[2Jf0001' WHERE name = "
          "'f0001'");
  const Result list = run({"gallery", "list", db});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 5) << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
  EXPECT_NE(list.out.find("f0003\\x0a       9  2025"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Ana\\xff"), std::string::npos) << list.out;
  const Result json = run({"gallery", "list", db, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(names(db)[1], "\\x1b[2Jf0001");
  const Result check = run({"gallery", "check", db});
  EXPECT_EQ(check.code, 2);
  EXPECT_EQ(check.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 4) << check.err;
  // A finger so named can still be revoked, under the name shown.
  EXPECT_EQ(run({"gallery", "remove", db, "Ana\\xff"}).code, 0);
  EXPECT_EQ(names(db).size(), 3u);

  // The index of a record file: names swapped, or one holding a line break
  // and an escape sequence, were shown as they stood (exit 0).
  const std::string index = read_text(path("idx.fvg.json"));
  nlohmann::json doc = nlohmann::json::parse(index);
  struct Edit {
    const char *what;
    std::function<void(nlohmann::json &)> edit;
    const char *said;
  };
  const Edit edits[] = {
      {"two names swapped",
       [](nlohmann::json &d) { std::swap(d["records"][1]["finger"], d["records"][2]["finger"]); },
       "its names do not match their digest"},
      {"a forged second line",
       [](nlohmann::json &d) {
         d["records"][1]["finger"] = "f0001\nmatch: admin (record 1), decision distance 0.5";
       },
       "breaks the rules of finger names"},
      {"an index of an earlier version", [](nlohmann::json &d) { d.erase("names_digest"); },
       "written by an earlier version"},
  };
  for (const Edit &e : edits) {
    nlohmann::json d = doc;
    e.edit(d);
    write_bytes(path("idx.fvg.json"), d.dump());
    const Result r = run({"identify", image(1, 3), path("idx.fvg")});
    EXPECT_EQ(r.code, 0) << e.what << ": " << r.err;
    EXPECT_EQ(r.out.rfind("match: record 2, decision distance", 0), 0u) << e.what << ": " << r.out;
    EXPECT_NE(r.err.find(e.said), std::string::npos) << e.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << e.what << ": " << r.err;
  }
  write_bytes(path("idx.fvg.json"), index);
  EXPECT_EQ(run({"identify", image(1, 3), path("idx.fvg")}).out.rfind("match: f0001 (record 2)", 0),
            0u);

  // Names files, line by line: a byte-order mark first is dropped (it made
  // "\ufeffAna", which `remove Ana` could not find).
  const std::string two = read_text(path("edited.fvg")).substr(0, 2 * 17328);
  write_bytes(path("two.fvg"), two);
  struct NamesFile {
    const char *what;
    std::string text;
    const char *error;  // nullptr: imported
  };
  const NamesFile files[] = {
      {"a byte-order mark first",
       "\xEF\xBB\xBF"
       "Ana\nBo\n",
       nullptr},
      {"Windows line ends", "Ana\r\nBo\r\n", "line 1: ends in a carriage return"},
      {"a zero-width space", "Ana\nB\xE2\x80\x8Bo\n",
       "line 2: \"B\\u200bo\": the name holds an "
       "invisible format character"},
      {"a right-to-left override",
       "\xE2\x80\xAE"
       "Ana\nBo\n",
       "line 1: "},
      {"a blank name", "Ana\n   \n", "line 2: \"   \": the name is blank"},
      {"an empty line", "Ana\n\nBo\n", "line 2: the name is empty"},
  };
  int n = 0;
  for (const NamesFile &f : files) {
    const std::string target = path("names" + std::to_string(n++) + ".db");
    write_bytes(path("names.txt"), f.text);
    const Result r =
        run({"gallery", "import-records", target, path("two.fvg"), "--names", path("names.txt")});
    if (f.error == nullptr) {
      ASSERT_EQ(r.code, 0) << f.what << ": " << r.err;
      EXPECT_EQ(names(target), (Names{"Ana", "Bo"})) << f.what;
      EXPECT_EQ(run({"gallery", "remove", target, "Ana"}).code, 0) << f.what;
    } else {
      EXPECT_EQ(r.code, 2) << f.what;
      EXPECT_NE(r.err.find(f.error), std::string::npos) << f.what << ": " << r.err;
      EXPECT_FALSE(exists(target)) << f.what;
    }
  }
  const Result invisible =
      run({"gallery", "add", db, "\xE2\x80\x8B", image(0, 0), image(0, 1), image(0, 2)});
  EXPECT_EQ(invisible.code, 2);
  EXPECT_NE(invisible.err.find("invisible format character"), std::string::npos) << invisible.err;

  // A key that is a FIFO: opened without waiting, and refused (identify,
  // the environment's key, create all hung).
  ASSERT_EQ(mkfifo(path("fifo.key").c_str(), 0600), 0);
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"identify", image(1, 3), db, "--key", path("fifo.key")},
           {"gallery", "create", path("never.db"), "--key", path("fifo.key")}}) {
    std::vector<std::string> timed = {"20", FV_TOOL_PATH};
    timed.insert(timed.end(), args.begin(), args.end());
    const Result r = fv_test::run_program("timeout", dir_, timed);
    EXPECT_EQ(r.code, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("fifo.key: not a regular file"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(exists(path("never.db")));

  // explain PROBE RECORD: the checks of verify, and records from a database.
  write_bytes(path("zero.fvr"), std::string(17328, '\0'));
  std::string flipped = read_text(path("edited.fvg")).substr(17328, 17328);
  flipped[5776 + 3000] = static_cast<char>(flipped[5776 + 3000] ^ 1);
  write_bytes(path("flipped.fvr"), flipped);
  const std::pair<std::vector<std::string>, const char *> pairs[] = {
      {{"explain", image(1, 3), path("zero.fvr")}, "the record is all zero"},
      {{"explain", image(1, 3), path("flipped.fvr")}, "template 2 fails its CRC check"},
  };
  for (const auto &[args, said] : pairs) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << args[2] << ": " << r.out;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  }
  const std::string plain = imported("explained.db");
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"explain", image(1, 3), plain, "-n", "2"},
                                             {"explain", image(1, 3), plain, "--name", "f0001"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 0) << args[3] << ": " << r.err;
    EXPECT_NE(r.out.find("decision"), std::string::npos);
  }
}

// Galleries at the edges of their files: a name too long for its
// companions, a dangling link in the way, a mode that lets others in, two
// imports that both create the gallery, and a removal while another
// process reads it.
TEST_F(GalleryTool, GalleriesAtTheEdgesOfTheirFilesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char *said;
  };
  ASSERT_EQ(symlink("nowhere.db", path("dangling.db").c_str()), 0);
  const Case cases[] = {
      {{"gallery", "create", path(std::string(252, 'g'))}, "too long for a gallery"},
      {{"gallery", "create", path("dangling.db")}, "is a symbolic link"},
  };
  for (const Case &c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[2];
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_FALSE(exists(path("nowhere.db")));

  const std::string shared = imported("shared.db");
  ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
  const Result warned = run({"identify", image(1, 3), shared});
  EXPECT_EQ(warned.code, 0);
  EXPECT_NE(warned.err.find("warning: " + shared + ": mode 0666"), std::string::npos) << warned.err;

  // Two imports into a gallery that does not exist yet: one creates it, the
  // other enrols into it (or finds the names taken), never "exists already".
  const std::string both = path("both.db");
  const std::string cmd = fv_test::quote(FV_TOOL_PATH) + " gallery import " + fv_test::quote(both);
  const std::string set1 = path("set1"), set2 = path("set2");
  ASSERT_EQ(std::system(("mkdir -p " + fv_test::quote(set1) + " " + fv_test::quote(set2) +
                         " && cp " + fv_test::quote(images_) + "/f0000_* " + fv_test::quote(set1) +
                         " && for f in " + fv_test::quote(images_) + "/f0001_*; do cp \"$f\" " +
                         fv_test::quote(set2) + "/$(basename \"$f\"); done")
                            .c_str()),
            0);
  const int status = std::system((cmd + " " + fv_test::quote(set1) + " >/dev/null 2>" +
                                  fv_test::quote(path("e1")) + " & " + cmd + " " +
                                  fv_test::quote(set2) + " >/dev/null 2>" +
                                  fv_test::quote(path("e2")) + "; wait $!; r1=$?; wait; exit $r1")
                                     .c_str());
  EXPECT_EQ(read_text(path("e1")) + read_text(path("e2")), "") << status;
  Names got = names(both);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Names{"f0000", "f0001"}));

  // A removal while another process is in the middle of reading the
  // gallery: done, and what stays behind until the read ends is said.
  const std::string busy = imported("busy.db");
  sqlite3 *reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(busy.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt *read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT id FROM fingers", -1, &read, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  const Result removed = run({"gallery", "remove", busy, "f0002"});
  sqlite3_finalize(read);
  sqlite3_close(reader);
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_NE(removed.err.find("note: " + busy + ": another handle is in the middle of reading"),
            std::string::npos)
      << removed.err;
  EXPECT_EQ(names(busy), (Names{"f0000", "f0001", "f0003"}));
}

TEST_F(GalleryTool, EvalIdentifiesAgainstTheDatabaseItEnrolsInto) {
  const std::string db = path("eval.db");
  const Result r = run({"eval", images_, "--json", "--holdout", "1", "--gallery", db});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["files"]["gallery"], db);
  Names enrolled;
  for (const auto &f : doc["enrolment"]["enrolled_fingers"]) enrolled.push_back(f["finger"]);
  EXPECT_EQ(names(db), enrolled);
  EXPECT_EQ(names(db), (Names{"f0000", "f0001", "f0002"}));
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(doc["identification"]["correct"], 3);
  const Result again = run({"eval", images_, "--gallery", db});
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
}

}  // namespace
