// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Encrypted galleries: key files, sealed rows, wrong keys and tampering.
#include <algorithm>

#include "gallery_fixture.hpp"

namespace fvg_test {
namespace {

TEST(GalleryKeys, KeyFilesMustBePrivateAndExactly32Bytes) {
  ScratchDir dir;
  const std::string good = key_file(dir, "good.key", 0x5A);
  ASSERT_EQ(mkdir((dir / "keydir").c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char *message;  // nullptr: accepted
  };
  const Case cases[] = {
      {good, nullptr},
      {key_file(dir, "owner-read-only.key", 1, 0400), nullptr},
      {key_file(dir, "group.key", 1, 0640), "mode 0640 gives its group or others access"},
      {key_file(dir, "others.key", 1, 0604), "mode 0604"},
      {key_file(dir, "world.key", 1, 0644), "mode 0644"},
      {dir / "missing.key", "cannot open"},
      {dir / "keydir", "not a regular file"},
      // Opened without waiting: a read of a FIFO would wait for a writer.
      {[&] {
         EXPECT_EQ(mkfifo((dir / "fifo.key").c_str(), 0600), 0);
         return dir / "fifo.key";
       }(),
       "not a regular file"},
      {[&] {
         write_file(dir / "short.key", Bytes(31, 1));
         return dir / "short.key";
       }(),
       "holds 31 bytes, a key is 32"},
      {[&] {
         write_file(dir / "long.key", Bytes(33, 1));
         return dir / "long.key";
       }(),
       "holds 33 bytes"},
  };
  int n = 0;
  for (const Case &c : cases) {
    fvg_db *db = nullptr;
    const std::string path = dir / ("g" + std::to_string(n++) + ".db");
    const std::int32_t code = fvg_create(path.c_str(), c.path.c_str(), &db);
    fvg_close(db);
    const std::string message = fvg_last_error();
    if (c.message == nullptr) {
      EXPECT_EQ(code, FV_OK) << c.path << ": " << message;
      continue;
    }
    EXPECT_EQ(code, FV_KEY_FILE) << c.path;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
    EXPECT_FALSE(exists(path)) << "a gallery was made with a refused key";
  }
}

TEST(GalleryKeys, GeneratedKeysArePrivateNewAndDistinct) {
  ScratchDir dir;
  const std::string a = dir / "a.key", b = dir / "b.key";
  ASSERT_EQ(fvg_key_generate(a.c_str()), FV_OK) << fvg_last_error();
  ASSERT_EQ(fvg_key_generate(b.c_str()), FV_OK);
  EXPECT_EQ(file_mode(a), 0600u);
  EXPECT_EQ(read_file(a).size(), 32u);
  EXPECT_NE(read_file(a), read_file(b));
  const Bytes before = read_file(a);
  EXPECT_EQ(fvg_key_generate(a.c_str()), FV_EXISTS);
  EXPECT_EQ(read_file(a), before);
  char id_a[FVG_KEY_ID_SIZE], id_b[FVG_KEY_ID_SIZE];
  ASSERT_EQ(fvg_key_id(a.c_str(), id_a), FV_OK);
  ASSERT_EQ(fvg_key_id(b.c_str(), id_b), FV_OK);
  EXPECT_EQ(std::strlen(id_a), 32u);
  EXPECT_STRNE(id_a, id_b);
}

// A sealed gallery of three framed records, and its key.
class SealedGallery : public testing::Test {
 protected:
  void SetUp() override {
    key_ = key_file(dir_, "gallery.key", 0x3C);
    other_key_ = key_file(dir_, "other.key", 0xC3);
    path_ = dir_ / "sealed.db";
    Db db = create_db(path_, key_.c_str());
    ASSERT_TRUE(db);
    for (const char *name : {"alice", "bob", "carol"}) {
      records_[name] = framed_record(static_cast<std::uint32_t>(records_.size() + 10));
      ASSERT_EQ(fvg_add(db.get(), name, records_[name].data()), FV_OK) << fvg_last_error();
    }
  }
  // The load of the gallery with its key: the status, and the message.
  std::pair<std::int32_t, std::string> load() {
    Contents c;
    const std::int32_t code = load_contents(path_, &c, key_.c_str());
    return {code, fvg_last_error()};
  }
  ScratchDir dir_;
  std::string key_, other_key_, path_;
  Contents records_;
};

TEST_F(SealedGallery, FilesHoldNeitherRecordsNorKey) {
  Db db = open_db(path_, FVG_OPEN_READWRITE, key_.c_str());
  ASSERT_EQ(fvg_add(db.get(), "dave", framed_record(99).data()), FV_OK);
  const Bytes key = read_file(key_);
  // With the handle open the log holds the latest row; after it closes, the
  // file holds them all.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string &file : {path_, path_ + "-wal"}) {
      const Bytes bytes = read_file(file);
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), key.begin(), key.end()), bytes.end())
          << file;
      for (const auto &r : records_)
        for (std::size_t at : {std::size_t{8}, std::size_t{5000}, std::size_t{12000}})
          EXPECT_EQ(std::search(bytes.begin(), bytes.end(), r.second.begin() + at,
                                r.second.begin() + at + 48),
                    bytes.end())
              << file << ": clear bytes of " << r.first;
    }
    db.reset();
  }
  Contents c;
  ASSERT_EQ(load_contents(path_, &c, key_.c_str()), FV_OK) << fvg_last_error();
  EXPECT_EQ(c.size(), 4u);
  EXPECT_EQ(c["bob"], records_["bob"]);

  char id[FVG_KEY_ID_SIZE];
  ASSERT_EQ(fvg_key_id(key_.c_str(), id), FV_OK);
  db = open_db(path_, FVG_OPEN_READONLY, key_.c_str());
  fvg_info info{};
  ASSERT_EQ(fvg_info_get(db.get(), &info), FV_OK);
  EXPECT_EQ(info.encrypted, 1);
  EXPECT_STREQ(info.key_id, id);
  fvg_entry *entries = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(fvg_list(db.get(), &entries, &count), FV_OK);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(entries[0].key_id, id);
  fvg_free_entries(entries);
}

TEST_F(SealedGallery, WithoutTheKeyOnlyNamesAreReachable) {
  Db db = open_db(path_);
  ASSERT_TRUE(db);
  fvg_entry *entries = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(fvg_list(db.get(), &entries, &count), FV_OK);
  EXPECT_EQ(count, 3);
  fvg_free_entries(entries);
  Bytes out(FV_RECORD_SIZE);
  fvg_records *loaded = nullptr;
  fvg_problem *problems = nullptr;
  EXPECT_EQ(fvg_load(db.get(), &loaded), FV_KEY_REQUIRED);
  EXPECT_NE(std::string(fvg_last_error()).find("encrypted"), std::string::npos);
  EXPECT_EQ(fvg_get(db.get(), "bob", out.data(), nullptr), FV_KEY_REQUIRED);
  EXPECT_EQ(fvg_add(db.get(), "dave", records_["bob"].data()), FV_KEY_REQUIRED);
  EXPECT_EQ(fvg_rename(db.get(), "bob", "bert"), FV_KEY_REQUIRED);
  EXPECT_EQ(fvg_check(db.get(), &problems, &count), FV_KEY_REQUIRED);
  fvg_free_problems(problems);
  EXPECT_EQ(fvg_remove(db.get(), "bob"), FV_OK);

  EXPECT_EQ(open_status(path_, other_key_.c_str()), FV_WRONG_KEY);
  EXPECT_NE(std::string(fvg_last_error()).find("another key"), std::string::npos);
  const std::string plain = dir_ / "plain.db";
  create_db(plain);
  EXPECT_EQ(open_status(plain, key_.c_str()), FV_WRONG_KEY);
  EXPECT_NE(std::string(fvg_last_error()).find("not encrypted"), std::string::npos);
}

TEST_F(SealedGallery, TamperedRowsAreNamedNeverLoaded) {
  // A plain row for bob, made as a plain gallery would store it.
  const std::string plain = dir_ / "plain.db";
  {
    Db p = create_db(plain);
    ASSERT_EQ(fvg_add(p.get(), "bob", records_["bob"].data()), FV_OK);
  }
  // A row for bob sealed under another key.
  const std::string foreign = dir_ / "foreign.db";
  create_db(foreign, other_key_.c_str()).reset();
  {
    Db f = open_db(foreign, FVG_OPEN_READWRITE, other_key_.c_str());
    ASSERT_EQ(fvg_add(f.get(), "bob", records_["bob"].data()), FV_OK);
  }
  struct Case {
    const char *what;
    std::string sql;
    const char *message;
  };
  const std::string bob = "WHERE name = 'bob'";
  const Case cases[] = {
      {"a byte of the sealed record",
       "UPDATE fingers SET record = CAST(substr(record, 1, 100) || x'00' || substr(record, 102) "
       "AS BLOB) " +
           bob,
       "fails authentication"},
      {"the nonce", "UPDATE fingers SET nonce = zeroblob(24) " + bob, "fails authentication"},
      {"records of two names swapped",
       "UPDATE fingers SET name = 'tmp' WHERE name = 'alice'; "
       "UPDATE fingers SET name = 'alice' " +
           bob +
           "; "
           "UPDATE fingers SET name = 'bob' WHERE name = 'tmp'",
       "fails authentication"},
      {"the key id", "UPDATE fingers SET key_id = '00000000000000000000000000000000' " + bob,
       "sealed with another key"},
      {"a plain row put in",
       "ATTACH '" + plain + "' AS p; DELETE FROM fingers " + bob +
           "; INSERT INTO fingers (name, enrolled_at, key_id, nonce, digest, record) "
           "SELECT name, enrolled_at, key_id, nonce, digest, record FROM p.fingers",
       "a plain row in an encrypted gallery"},
      {"a row of a gallery with another key",
       "ATTACH '" + foreign + "' AS f; DELETE FROM fingers " + bob +
           "; INSERT INTO fingers (name, enrolled_at, key_id, nonce, digest, record) "
           "SELECT name, enrolled_at, key_id, nonce, digest, record FROM f.fingers",
       "sealed with another key"},
  };
  const Bytes original = read_file(path_);
  for (const Case &c : cases) {
    write_file(path_, original);
    raw_sql(path_, c.sql);
    const auto [code, message] = load();
    EXPECT_EQ(code, FV_CORRUPT_DATA) << c.what;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("finger \"bob\""), std::string::npos) << c.what << ": " << message;
    // Every way in refuses it, and a rename cannot launder it.
    Db db = open_db(path_, FVG_OPEN_READWRITE, key_.c_str());
    Bytes out(FV_RECORD_SIZE);
    EXPECT_EQ(fvg_get(db.get(), "bob", out.data(), nullptr), FV_CORRUPT_DATA) << c.what;
    EXPECT_EQ(fvg_rename(db.get(), "bob", "robert"), FV_CORRUPT_DATA) << c.what;
    EXPECT_EQ(load().first, FV_CORRUPT_DATA) << c.what;
  }
}

TEST_F(SealedGallery, CheckListsEveryTamperedRow) {
  raw_sql(path_, "UPDATE fingers SET nonce = zeroblob(24) WHERE name IN ('alice', 'carol')");
  Db db = open_db(path_, FVG_OPEN_READONLY, key_.c_str());
  fvg_problem *problems = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(fvg_check(db.get(), &problems, &count), FV_CORRUPT_DATA);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(problems[0].name, "alice");
  EXPECT_STREQ(problems[1].name, "carol");
  EXPECT_EQ(problems[0].status, FV_CORRUPT_DATA);
  EXPECT_NE(std::string(problems[1].message).find("fails authentication"), std::string::npos);
  fvg_free_problems(problems);
  EXPECT_NE(std::string(fvg_last_error()).find("2 findings"), std::string::npos)
      << fvg_last_error();
}

TEST_F(SealedGallery, RenameSealsTheRecordUnderItsNewName) {
  {
    Db db = open_db(path_, FVG_OPEN_READWRITE, key_.c_str());
    ASSERT_EQ(fvg_rename(db.get(), "bob", "robert"), FV_OK) << fvg_last_error();
  }
  Contents c;
  ASSERT_EQ(load_contents(path_, &c, key_.c_str()), FV_OK) << fvg_last_error();
  EXPECT_EQ(c["robert"], records_["bob"]);
  EXPECT_EQ(c.count("bob"), 0u);
  // The box is bound to the name: the old name on it fails.
  raw_sql(path_, "UPDATE fingers SET name = 'bob' WHERE name = 'robert'");
  EXPECT_EQ(load().first, FV_CORRUPT_DATA);
}

}  // namespace
}  // namespace fvg_test
