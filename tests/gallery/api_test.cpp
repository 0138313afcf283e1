// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The gallery's C interface on plain galleries: enrolment, look-up, listing,
// loading and identification with real records, the checks of a record,
// the errors and their messages, and the files it creates.
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>

#include "gallery_fixture.hpp"

namespace fvg_test {
namespace {

TEST(GalleryRecordCheck, NamesTheTemplateAndTheFault) {
  struct Case {
    const char *what;
    void (*spoil)(Bytes &);
    const char *message;  // part of the message; nullptr: valid
  };
  const Case cases[] = {
      {"valid", [](Bytes &) {}, nullptr},
      {"all zero", [](Bytes &r) { std::fill(r.begin(), r.end(), 0); }, "all zero"},
      {"head marker of template 2", [](Bytes &r) { r[FV_TEMPLATE_SIZE + 1] = 0; },
       "template 2 has no head marker"},
      {"tail marker of template 1", [](Bytes &r) { r[5775] = 0xFC; },
       "template 1 has no tail marker"},
      {"body bit of template 3", [](Bytes &r) { r[2 * FV_TEMPLATE_SIZE + 4000] ^= 0x10; },
       "template 3 fails its CRC check"},
      {"stored CRC of template 1", [](Bytes &r) { r[5772] ^= 1; },
       "template 1 fails its CRC check"},
      // Unscrambled bodies (or another build's template keys) fail the CRC.
      {"body not scrambled", [](Bytes &r) { XorEncryptDecrypt(r.data(), FV_TEMPLATE_SIZE, 2); },
       "template 1 fails its CRC check"},
  };
  for (const Case &c : cases) {
    Bytes record = framed_record(3);
    c.spoil(record);
    const std::int32_t code = fvg_record_check(record.data());
    if (c.message == nullptr) {
      EXPECT_EQ(code, FV_OK) << c.what << ": " << fvg_last_error();
    } else {
      EXPECT_EQ(code, FV_CORRUPT_TEMPLATE) << c.what;
      EXPECT_NE(std::string(fvg_last_error()).find(c.message), std::string::npos)
          << c.what << ": " << fvg_last_error();
    }
  }
  // Bytes outside the frame and the CRC are the caller's: not checked.
  Bytes record = framed_record(3);
  record[2] = 0x55;
  record[FV_TEMPLATE_SIZE + 5769] = 0xAA;
  EXPECT_EQ(fvg_record_check(record.data()), FV_OK);
}

// Four real fingers, enrolled from captures 0..2 of generated images.
class RealGallery : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (std::uint32_t f = 1; f <= 4; ++f) records_.push_back(real_record(f));
    probe_ = real_template(2, 3);
  }
  static std::vector<Bytes> records_;
  static Bytes probe_;
  ScratchDir dir_;
};
std::vector<Bytes> RealGallery::records_;
Bytes RealGallery::probe_;

TEST_F(RealGallery, EnrolListLoadIdentifyRenameRemove) {
  const std::string path = dir_ / "g.db";
  Db db = create_db(path);
  ASSERT_TRUE(db);
  const std::time_t before = std::time(nullptr);
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), records_[i].begin(), records_[i].end());
  const char *names[] = {"finger-1", "finger-2", "finger-3"};
  ASSERT_EQ(fvg_add_many(db.get(), 3, names, three.data()), FV_OK) << fvg_last_error();
  ASSERT_EQ(fvg_add(db.get(), "finger-4", records_[3].data()), FV_OK) << fvg_last_error();

  fvg_entry *entries = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(fvg_list(db.get(), &entries, &count), FV_OK);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(entries[i].name), "finger-" + std::to_string(i + 1));
    EXPECT_EQ(entries[i].key_id, nullptr);
    EXPECT_GE(entries[i].enrolled_at, before);
    EXPECT_LE(entries[i].enrolled_at, std::time(nullptr));
    if (i > 0) {
      EXPECT_GT(entries[i].id, entries[i - 1].id);
    }
  }
  fvg_free_entries(entries);

  Bytes got(FV_RECORD_SIZE);
  std::int64_t when = 0;
  ASSERT_EQ(fvg_get(db.get(), "finger-3", got.data(), &when), FV_OK);
  EXPECT_EQ(got, records_[2]);
  EXPECT_GE(when, before);

  fvg_info info{};
  ASSERT_EQ(fvg_info_get(db.get(), &info), FV_OK);
  EXPECT_EQ(info.fingers, 4);
  EXPECT_EQ(info.encrypted, 0);
  EXPECT_EQ(info.record_size, FV_RECORD_SIZE);
  EXPECT_STREQ(info.library_version, "1.0.0");
  EXPECT_STREQ(info.key_id, "");

  // The loaded array is the records in enrolment order, and identification
  // through it names the probe's finger.
  const auto identify = [&](const char *expected, std::int32_t expected_number) {
    fvg_records *raw = nullptr;
    ASSERT_EQ(fvg_load(db.get(), &raw), FV_OK) << fvg_last_error();
    Records loaded(raw);
    std::int32_t number = 0;
    const char *name = nullptr;
    std::int32_t code = FV_IO_ERROR;
    fv_match_result r;
    quietly([&] { code = fvg_records_identify(raw, probe_.data(), &number, &name, &r); });
    ASSERT_EQ(code, FV_OK);
    EXPECT_EQ(r.record, number);
    EXPECT_LE(r.distance, FV_MATCH_LIMIT);
    EXPECT_STREQ(name, expected);
    EXPECT_EQ(number, expected_number);
    EXPECT_STREQ(fvg_records_name(raw, number), expected);
    EXPECT_EQ(fvg_records_name(raw, 0), nullptr);
    EXPECT_EQ(fvg_records_name(raw, fvg_records_count(raw) + 1), nullptr);
  };
  {
    fvg_records *raw = nullptr;
    ASSERT_EQ(fvg_load(db.get(), &raw), FV_OK);
    Records loaded(raw);
    ASSERT_EQ(fvg_records_count(raw), 4);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(0, std::memcmp(fvg_records_data(raw) + i * FV_RECORD_SIZE, records_[i].data(),
                               FV_RECORD_SIZE));
  }
  identify("finger-2", 2);
  ASSERT_EQ(fvg_remove(db.get(), "finger-1"), FV_OK);
  identify("finger-2", 1);
  ASSERT_EQ(fvg_rename(db.get(), "finger-2", "Zoë"), FV_OK) << fvg_last_error();
  identify("Zoë", 1);
  ASSERT_EQ(fvg_get(db.get(), "Zoë", got.data(), nullptr), FV_OK);
  EXPECT_EQ(got, records_[1]);

  // A probe of a finger that is not enrolled: no match.
  ASSERT_EQ(fvg_remove(db.get(), "Zoë"), FV_OK);
  fvg_records *raw = nullptr;
  ASSERT_EQ(fvg_load(db.get(), &raw), FV_OK);
  Records loaded(raw);
  std::int32_t code = FV_IO_ERROR;
  fv_match_result r;
  quietly([&] { code = fvg_records_identify(raw, probe_.data(), nullptr, nullptr, &r); });
  EXPECT_EQ(code, FV_NO_MATCH);
  EXPECT_GT(r.distance, FV_MATCH_LIMIT);  // the nearest record's, given
  // A probe that is not a template is an error, not a person who is not
  // enrolled.
  std::int32_t number = -1;
  const char *name = "x";
  const std::vector<std::uint8_t> noise(FV_TEMPLATE_SIZE, 'x');
  EXPECT_EQ(fvg_records_identify(raw, noise.data(), &number, &name, nullptr), FV_CORRUPT_TEMPLATE);
  EXPECT_EQ(std::string(fvg_last_error()).rfind("probe: no head marker", 0), 0u)
      << fvg_last_error();
  EXPECT_EQ(number, 0);
  EXPECT_EQ(name, nullptr);
}

TEST_F(RealGallery, RangesOfIdsLoadThePartsOfTheWholeLoad) {
  const std::string path = dir_ / "g.db";
  Db db = create_db(path);
  ASSERT_TRUE(db);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_EQ(fvg_add(db.get(), name.c_str(), records_[static_cast<std::size_t>(i)].data()), FV_OK);
  }
  ASSERT_EQ(fvg_remove(db.get(), "f1"), FV_OK);  // ids 1, 3, 4 remain
  const auto range = [&](std::int64_t first, std::int64_t last, std::int32_t *code) {
    fvg_records *raw = nullptr;
    *code = fvg_load_range(db.get(), first, last, &raw);
    Records loaded(raw);
    std::vector<std::string> names;
    for (std::int32_t n = 1; n <= fvg_records_count(raw); ++n) {
      names.push_back(fvg_records_name(raw, n));
      const std::size_t i = static_cast<std::size_t>(names.back()[1] - '0');
      EXPECT_EQ(0, std::memcmp(fvg_records_data(raw) + (n - 1) * FV_RECORD_SIZE, records_[i].data(),
                               FV_RECORD_SIZE));
    }
    return names;
  };
  using Names = std::vector<std::string>;
  std::int32_t code = FV_IO_ERROR;
  EXPECT_EQ(range(1, 3, &code), (Names{"f0", "f2"}));
  EXPECT_EQ(range(4, 100, &code), (Names{"f3"}));
  EXPECT_EQ(range(2, 2, &code), Names{});
  EXPECT_EQ(code, FV_OK);
  range(3, 2, &code);
  EXPECT_EQ(code, FV_INVALID_ARGUMENT);
  // A damaged row stops only the ranges that hold it, and is named.
  raw_sql(path, "UPDATE fingers SET digest = zeroblob(16) WHERE name = 'f3'");
  EXPECT_EQ(range(1, 3, &code), (Names{"f0", "f2"}));
  range(3, 4, &code);
  EXPECT_EQ(code, FV_CORRUPT_DATA);
  EXPECT_NE(std::string(fvg_last_error()).find("finger \"f3\" (row 4)"), std::string::npos)
      << fvg_last_error();
}

TEST(GalleryErrors, RefusedCallsChangeNothingAndSayWhy) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  const Bytes a = framed_record(1), b = framed_record(2);
  ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
  ASSERT_EQ(fvg_add(db.get(), "bob", b.data()), FV_OK);
  Bytes pair = a;
  pair.insert(pair.end(), b.begin(), b.end());
  Bytes zero(FV_RECORD_SIZE, 0), out(FV_RECORD_SIZE);
  const char *carol_alice[] = {"carol", "alice"};
  const char *dave_dave[] = {"dave", "dave"};
  const std::string long_name(256, 'x');
  fvg_db *h = db.get();
  struct Case {
    const char *what;
    std::function<std::int32_t()> call;
    std::int32_t expected;
    const char *message;  // part of fvg_last_error()
  };
  const Case cases[] = {
      {"name taken", [&] { return fvg_add(h, "alice", b.data()); }, FV_EXISTS,
       "a finger named \"alice\" is enrolled already"},
      {"batch with a taken name", [&] { return fvg_add_many(h, 2, carol_alice, pair.data()); },
       FV_EXISTS, "\"alice\" is enrolled already"},
      {"name twice in a batch", [&] { return fvg_add_many(h, 2, dave_dave, pair.data()); },
       FV_INVALID_ARGUMENT, "the name \"dave\" is given twice"},
      {"rejected enrolment", [&] { return fvg_add(h, "erin", zero.data()); }, FV_CORRUPT_TEMPLATE,
       "cannot enrol \"erin\": the record is all zero"},
      {"remove unknown", [&] { return fvg_remove(h, "zed"); }, FV_NOT_FOUND,
       "no finger named \"zed\""},
      {"rename unknown", [&] { return fvg_rename(h, "zed", "zoe"); }, FV_NOT_FOUND,
       "no finger named \"zed\""},
      {"rename onto a taken name", [&] { return fvg_rename(h, "alice", "bob"); }, FV_EXISTS,
       "\"bob\" is enrolled already"},
      {"get unknown", [&] { return fvg_get(h, "zed", out.data(), nullptr); }, FV_NOT_FOUND,
       "no finger named \"zed\""},
      {"empty name", [&] { return fvg_add(h, "", a.data()); }, FV_INVALID_ARGUMENT, "empty"},
      {"null name", [&] { return fvg_add(h, nullptr, a.data()); }, FV_INVALID_ARGUMENT, "no name"},
      {"null record", [&] { return fvg_add(h, "frank", nullptr); }, FV_INVALID_ARGUMENT,
       "no record"},
      {"name of 256 bytes", [&] { return fvg_add(h, long_name.c_str(), a.data()); },
       FV_INVALID_ARGUMENT, "longer than 255 bytes"},
      {"control character", [&] { return fvg_add(h, "tab\there", a.data()); }, FV_INVALID_ARGUMENT,
       "control character"},
      {"C1 control character", [&] { return fvg_add(h, "a\xC2\x85", a.data()); },
       FV_INVALID_ARGUMENT, "control character"},
      {"not UTF-8", [&] { return fvg_add(h, "caf\xE9", a.data()); }, FV_INVALID_ARGUMENT, "UTF-8"},
      {"overlong UTF-8", [&] { return fvg_add(h, "\xC0\xAF", a.data()); }, FV_INVALID_ARGUMENT,
       "UTF-8"},
      {"surrogate", [&] { return fvg_add(h, "\xED\xA0\x80", a.data()); }, FV_INVALID_ARGUMENT,
       "UTF-8"},
      {"truncated UTF-8", [&] { return fvg_add(h, "ab\xE2\x82", a.data()); }, FV_INVALID_ARGUMENT,
       "UTF-8"},
      // Names that look like another or like nothing.
      {"right-to-left override", [&] { return fvg_add(h, "Ana\xE2\x80\xAEnimda", a.data()); },
       FV_INVALID_ARGUMENT, "invisible format character"},
      {"zero-width space",
       [&] {
         return fvg_add(h,
                        "\xE2\x80\x8B"
                        "alice",
                        a.data());
       },
       FV_INVALID_ARGUMENT, "invisible format character"},
      {"leading byte-order mark",
       [&] {
         return fvg_add(h,
                        "\xEF\xBB\xBF"
                        "Ana",
                        a.data());
       },
       FV_INVALID_ARGUMENT, "invisible format character"},
      {"line separator",
       [&] {
         return fvg_add(h,
                        "a\xE2\x80\xA8"
                        "b",
                        a.data());
       },
       FV_INVALID_ARGUMENT, "line separator"},
      {"tag character", [&] { return fvg_add(h, "a\xF3\xA0\x80\x81", a.data()); },
       FV_INVALID_ARGUMENT, "invisible format character"},
      {"spaces alone", [&] { return fvg_add(h, "   ", a.data()); }, FV_INVALID_ARGUMENT, "blank"},
      {"no-break space alone", [&] { return fvg_add(h, "\xC2\xA0", a.data()); },
       FV_INVALID_ARGUMENT, "blank"},
      {"Hangul filler alone", [&] { return fvg_add(h, "\xE3\x85\xA4", a.data()); },
       FV_INVALID_ARGUMENT, "blank"},
      {"rename to a format character", [&] { return fvg_rename(h, "alice", "al\xE2\x80\x8Dice"); },
       FV_INVALID_ARGUMENT, "invisible format character"},
      {"negative count", [&] { return fvg_add_many(h, -1, carol_alice, pair.data()); },
       FV_INVALID_ARGUMENT, "no names"},
      {"no handle", [&] { return fvg_add(nullptr, "alice", a.data()); }, FV_INVALID_ARGUMENT,
       "handle"},
  };
  for (const Case &c : cases) {
    const std::int32_t code = c.call();
    EXPECT_EQ(code, c.expected) << c.what << ": " << fv_status_name(static_cast<fv_status>(code));
    EXPECT_NE(std::string(fvg_last_error()).find(c.message), std::string::npos)
        << c.what << ": " << fvg_last_error();
  }
  // Messages about the gallery name its file.
  EXPECT_EQ(fvg_remove(h, "zed"), FV_NOT_FOUND);
  EXPECT_EQ(std::string(fvg_last_error()).rfind(path + ": ", 0), 0u) << fvg_last_error();

  Contents contents;
  ASSERT_EQ(load_contents(path, &contents), FV_OK);
  EXPECT_EQ(contents, (Contents{{"alice", a}, {"bob", b}}));

  // Names that are valid: 255 bytes, and letters of any script.
  const std::string longest(255, 'y');
  for (const char *name : {longest.c_str(), "李小龍", "Ørjan Ås", "🙂 right thumb", "a b",
                           "Ana\xC2\xA0María", " padded "})
    EXPECT_EQ(fvg_add(h, name, a.data()), FV_OK) << name << ": " << fvg_last_error();
}

TEST(GalleryErrors, ReadOnlyHandleRefusesEveryChange) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  const Bytes a = framed_record(1);
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
  }
  Db db = open_db(path, FVG_OPEN_READONLY);
  const char *names[] = {"bob"};
  EXPECT_EQ(fvg_add(db.get(), "bob", a.data()), FV_READ_ONLY);
  EXPECT_EQ(fvg_add_many(db.get(), 1, names, a.data()), FV_READ_ONLY);
  EXPECT_EQ(fvg_remove(db.get(), "alice"), FV_READ_ONLY);
  EXPECT_EQ(fvg_rename(db.get(), "alice", "bob"), FV_READ_ONLY);
  EXPECT_NE(std::string(fvg_last_error()).find("read-only"), std::string::npos);
  fvg_info info{};
  ASSERT_EQ(fvg_info_get(db.get(), &info), FV_OK);
  EXPECT_EQ(info.read_only, 1);
  EXPECT_EQ(info.fingers, 1);
}

TEST(GalleryFiles, CreatedPrivateWithPrivateCompanions) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  const mode_t old_umask = umask(0);  // the library must not rely on the umask
  Db db = create_db(path);
  umask(old_umask);
  ASSERT_TRUE(db);
  const Bytes a = framed_record(1);
  ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
  EXPECT_EQ(file_mode(path), 0600u);
  ASSERT_TRUE(exists(path + "-wal"));
  EXPECT_EQ(file_mode(path + "-wal"), 0600u);
  EXPECT_EQ(file_mode(path + "-shm"), 0600u);
  db.reset();
  // Closed cleanly: the log is folded in and emptied; it stays as the room
  // set aside for a removal on a full disk, and holds nothing but zeros.
  const Bytes log = read_file(path + "-wal");
  EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(file_mode(path + "-wal"), 0600u);

  // An existing file, or a leftover log, is never replaced by a new gallery.
  fvg_db *raw = nullptr;
  const Bytes before = read_file(path);
  EXPECT_EQ(fvg_create(path.c_str(), nullptr, &raw), FV_EXISTS);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(read_file(path), before);
  const std::string other = dir / "h.db";
  write_file(other + "-wal", Bytes(100, 1));
  EXPECT_EQ(fvg_create(other.c_str(), nullptr, &raw), FV_EXISTS);
  EXPECT_NE(std::string(fvg_last_error()).find("-wal"), std::string::npos);
  EXPECT_FALSE(exists(other));
  // A failed creation leaves nothing behind.
  EXPECT_NE(fvg_create((dir / "missing/g.db").c_str(), nullptr, &raw), FV_OK);
  EXPECT_EQ(fvg_open((dir / "nothing.db").c_str(), 0, nullptr, &raw), FV_NOT_FOUND);
  EXPECT_NE(std::string(fvg_last_error()).find("nothing.db"), std::string::npos);
}

TEST(GalleryFiles, RemovedRecordsLeaveNoTraceInTheFile) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  const Bytes a = framed_record(1), b = framed_record(2);
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
    ASSERT_EQ(fvg_add(db.get(), "bob", b.data()), FV_OK);
    ASSERT_EQ(fvg_remove(db.get(), "alice"), FV_OK);
  }
  const Bytes file = read_file(path);
  const auto contains = [&](const Bytes &r, std::size_t at) {
    return std::search(file.begin(), file.end(), r.begin() + at, r.begin() + at + 64) != file.end();
  };
  for (std::size_t at : {std::size_t{100}, std::size_t{6000}, std::size_t{17000}}) {
    EXPECT_FALSE(contains(a, at)) << "bytes of the removed record at " << at;
    EXPECT_TRUE(contains(b, at));
  }
}

// A removed finger leaves no piece of its record in the file or its log (a
// copy of the file alone no longer lists it), whether another handle has the
// gallery open or is in the middle of a read; then the fold waits for the
// read and says so until it can complete.
TEST(GalleryFiles, RemovedRecordsLeaveNoTraceWhileOthersUseTheGallery) {
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "another handle reading" : "another handle open");
    ScratchDir dir;
    const std::string path = dir / "g.db";
    const Bytes a = framed_record(1), b = framed_record(2), c = framed_record(3);
    {
      Db db = create_db(path);
      ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
      ASSERT_EQ(fvg_add(db.get(), "bob", b.data()), FV_OK);
      ASSERT_EQ(fvg_add(db.get(), "carol", c.data()), FV_OK);
    }
    Db db = open_db(path);
    Db other = open_db(path, FVG_OPEN_READONLY);
    fvg_info info{};
    ASSERT_EQ(fvg_info_get(other.get(), &info), FV_OK);
    sqlite3 *reader = nullptr;
    sqlite3_stmt *read = nullptr;
    if (reading) {
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT id FROM fingers", -1, &read, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);  // a read under way
    }
    ASSERT_EQ(fvg_set_busy_timeout(db.get(), 50), FV_OK);
    ASSERT_EQ(fvg_remove(db.get(), "alice"), FV_OK) << fvg_last_error();
    if (reading) {
      EXPECT_EQ(fvg_checkpoint(db.get()), FV_BUSY);
      EXPECT_NE(std::string(fvg_last_error()).find("in the middle of reading"), std::string::npos)
          << fvg_last_error();
      EXPECT_GT(pieces_in(path, a) + pieces_in(path + "-wal", a), 0) << "nothing to wait for?";
      sqlite3_finalize(read);
      sqlite3_close(reader);
      EXPECT_EQ(fvg_checkpoint(db.get()), FV_OK) << fvg_last_error();
    }
    for (const std::string &file : {path, path + "-wal"})
      EXPECT_EQ(pieces_in(file, a), 0) << file << " holds pieces of the removed record";
    EXPECT_GT(pieces_in(path, b), 200);
    const std::string copy = dir / "copy.db";
    write_file(copy, read_file(path));
    Contents copied;
    EXPECT_EQ(load_contents(copy, &copied), FV_OK) << fvg_last_error();
    EXPECT_EQ(copied.count("alice"), 0u);
    EXPECT_EQ(copied.size(), 2u);
  }
}

// Records loaded in clear are kept out of core dumps.
TEST(GalleryFiles, LoadedRecordsAreLeftOutOfCoreDumps) {
  if (FV_TEST_EMULATED) GTEST_SKIP() << "an emulator keeps no memory advice of its guest";
  ScratchDir dir;
  const std::string path = dir / "g.db";
  {
    Db db = create_db(path);
    for (std::uint32_t i = 0; i < 3; ++i)
      ASSERT_EQ(fvg_add(db.get(), ("f" + std::to_string(i)).c_str(), framed_record(i).data()),
                FV_OK);
  }
  Db db = open_db(path, FVG_OPEN_READONLY);
  fvg_records *raw = nullptr;
  ASSERT_EQ(fvg_load(db.get(), &raw), FV_OK);
  Records records(raw);
  const auto at = reinterpret_cast<std::uintptr_t>(fvg_records_data(raw));
  std::ifstream smaps("/proc/self/smaps");
  std::string line, flags;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long first = 0, last = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &first, &last) == 2 && line.find(':') > 12) {
      inside = at >= first && at < last;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      flags = line;
      break;
    }
  }
  ASSERT_FALSE(flags.empty()) << "no mapping holds the records";
  EXPECT_NE((flags + " ").find(" dd "), std::string::npos) << flags;
}

// Paths are file names, never SQLite URIs: "file:..." names a file of that
// name, its query is not read, and ":memory:" is a file too.
TEST(GalleryFiles, PathsAreNeverReadAsUris) {
  ScratchDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    Db real = create_db("g.db");
    ASSERT_EQ(fvg_add(real.get(), "alice", framed_record(1).data()), FV_OK);
  }
  for (const char *uri : {"file:g.db", "file:g.db?mode=ro", "file:g.db?immutable=1", ":memory:"}) {
    fvg_db *db = nullptr;
    EXPECT_EQ(fvg_open(uri, FVG_OPEN_READONLY, nullptr, &db), FV_NOT_FOUND) << uri;
    fvg_close(db);
  }
  {
    Db made = create_db("file:new.db?mode=memory");
    ASSERT_TRUE(made);
    ASSERT_EQ(fvg_add(made.get(), "bob", framed_record(2).data()), FV_OK);
  }
  EXPECT_TRUE(exists("file:new.db?mode=memory"));
  EXPECT_FALSE(exists("new.db"));
  Contents c;
  EXPECT_EQ(load_contents("file:new.db?mode=memory", &c), FV_OK) << fvg_last_error();
  EXPECT_EQ(c.count("bob"), 1u);
  ASSERT_EQ(chdir(here), 0);
}

TEST(GalleryFiles, ExportWritesTheCallersPrivateRecordArray) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  const Bytes a = framed_record(1), b = framed_record(2);
  ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
  ASSERT_EQ(fvg_add(db.get(), "bob", b.data()), FV_OK);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  const bool root = geteuid() == 0;
  const Bytes old_bytes(10, 7);
  ASSERT_EQ(mkdir((dir / "x").c_str(), 0700), 0);
  struct Case {
    const char *what;
    std::function<std::string()> make;  // the path to export to, set up
    std::string written;                // the file that must hold the records ("": none)
    mode_t mode;                        // its mode then
    const char *refusal;                // part of the message of a refusal, or nullptr
  };
  const Case cases[] = {
      {"a new file", [&] { return dir / "x/new.bin"; }, dir / "x/new.bin", 0600, nullptr},
      {"a file of mode 0640 (a replaced file stays within 0600)",
       [&] {
         write_file(dir / "x/wide.bin", old_bytes, 0640);
         return dir / "x/wide.bin";
       },
       dir / "x/wide.bin", 0600, nullptr},
      {"a file of mode 0400",
       [&] {
         write_file(dir / "x/narrow.bin", old_bytes, 0400);
         return dir / "x/narrow.bin";
       },
       dir / "x/narrow.bin", 0400, nullptr},
      {"a symbolic link (written through; the link stays)",
       [&] {
         write_file(dir / "x/target.bin", old_bytes);
         EXPECT_EQ(symlink("target.bin", (dir / "x/link.bin").c_str()), 0);
         return dir / "x/link.bin";
       },
       dir / "x/target.bin", 0600, nullptr},
      {"a dangling symbolic link (its target is made)",
       [&] {
         EXPECT_EQ(symlink("made.bin", (dir / "x/dangling.bin").c_str()), 0);
         return dir / "x/dangling.bin";
       },
       dir / "x/made.bin", 0600, nullptr},
      {"a name of 250 characters (the temporary's name is short)",
       [&] { return dir / ("x/" + std::string(246, 'n') + ".bin"); },
       dir / ("x/" + std::string(246, 'n') + ".bin"), 0600, nullptr},
  };
  for (const Case &c : cases) {
    const std::string out = c.make();
    std::int32_t count = 0;
    ASSERT_EQ(fvg_export_records(db.get(), out.c_str(), &count), FV_OK)
        << c.what << ": " << fvg_last_error();
    EXPECT_EQ(count, 2) << c.what;
    EXPECT_EQ(read_file(c.written), both) << c.what;
    EXPECT_EQ(file_mode(c.written), c.mode) << c.what;
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), out != c.written) << c.what;
  }
  // Never handed to another owner: another user's file is left as it was.
  if (root) {
    write_file(dir / "x/theirs.bin", old_bytes, 0666);
    ASSERT_EQ(chown((dir / "x/theirs.bin").c_str(), 65534, 65534), 0);
    EXPECT_EQ(fvg_export_records(db.get(), (dir / "x/theirs.bin").c_str(), nullptr),
              FV_INVALID_ARGUMENT);
    EXPECT_NE(std::string(fvg_last_error()).find("belongs to another user"), std::string::npos)
        << fvg_last_error();
    EXPECT_EQ(read_file(dir / "x/theirs.bin"), old_bytes);
    // Nor written through another user's link in a shared directory.
    ASSERT_EQ(mkdir((dir / "shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(symlink((dir / "x/new.bin").c_str(), (dir / "shared/planted.bin").c_str()), 0);
    ASSERT_EQ(lchown((dir / "shared/planted.bin").c_str(), 65534, 65534), 0);
    write_file(dir / "x/new.bin", old_bytes);
    EXPECT_EQ(fvg_export_records(db.get(), (dir / "shared/planted.bin").c_str(), nullptr),
              FV_INVALID_ARGUMENT);
    EXPECT_NE(std::string(fvg_last_error()).find("symbolic link of another user"),
              std::string::npos)
        << fvg_last_error();
    EXPECT_EQ(read_file(dir / "x/new.bin"), old_bytes);
  }
  // No temporary file is left beside them.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path() + "/x' | grep '^\\.')\"").c_str()), 0);

  // A damaged row stops the export; the old file stays as it was.
  raw_sql(path, "UPDATE fingers SET digest = zeroblob(16) WHERE name = 'bob'");
  EXPECT_EQ(fvg_export_records(db.get(), (dir / "x/new.bin").c_str(), nullptr), FV_CORRUPT_DATA);
  EXPECT_EQ(read_file(dir / "x/new.bin"), root ? old_bytes : both);
}

// The file can be read as the header documents it, without this library.
TEST(GalleryFiles, FormatIsTheDocumentedOne) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  const Bytes a = framed_record(1);
  {
    Db db = create_db(path);
    ASSERT_EQ(fvg_add(db.get(), "alice", a.data()), FV_OK);
  }
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto one = [&](const char *sql) {
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
    std::string v(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return v;
  };
  EXPECT_EQ(one("PRAGMA application_id"), std::to_string(0x46564731));
  EXPECT_EQ(one("PRAGMA user_version"), "2");
  EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one("SELECT value FROM meta WHERE key = 'format_version'"), "2");
  EXPECT_EQ(one("SELECT value FROM meta WHERE key = 'record_size'"), "17328");
  EXPECT_EQ(one("SELECT value FROM meta WHERE key = 'encryption'"), "none");
  EXPECT_EQ(one("SELECT value FROM meta WHERE key = 'library_version'"), "1.0.0");
  sqlite3_stmt *s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT name, record, digest FROM fingers ORDER BY id", -1, &s,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "alice");
  ASSERT_EQ(sqlite3_column_bytes(s, 1), FV_RECORD_SIZE);
  EXPECT_EQ(0, std::memcmp(sqlite3_column_blob(s, 1), a.data(), FV_RECORD_SIZE));
  // digest = BLAKE2b-128 of name || 0x00 || record
  Bytes input = {'a', 'l', 'i', 'c', 'e', 0};
  input.insert(input.end(), a.begin(), a.end());
  std::uint8_t digest[16];
  crypto_generichash(digest, 16, input.data(), input.size(), nullptr, 0);
  ASSERT_EQ(sqlite3_column_bytes(s, 2), 16);
  EXPECT_EQ(0, std::memcmp(sqlite3_column_blob(s, 2), digest, 16));
  sqlite3_finalize(s);
  sqlite3_close(conn);
}

}  // namespace
}  // namespace fvg_test
