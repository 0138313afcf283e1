// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The search index: its answers against fv_identify on the loaded record
// array (galleries full of equal coarse scores, and the sizes where the
// candidate count changes), following changes made through other handles
// and outside the library, searches while the gallery changes, damaged and
// changed rows, views, pools, and memory that runs out.
#include <atomic>
#include <cstring>
#include <thread>

#include "fingervein/template_layout.h"
#include "gallery_fixture.hpp"
#include "index.hpp"

namespace fvg_test {
namespace {

struct PoolFree {
  void operator()(fvg_pool *p) const { fvg_pool_free(p); }
};
using Pool = std::unique_ptr<fvg_pool, PoolFree>;
struct IndexClose {
  void operator()(fvg_index *i) const { fvg_index_close(i); }
};
using Index = std::unique_ptr<fvg_index, IndexClose>;
struct ViewFree {
  void operator()(fvg_view *v) const { fvg_view_free(v); }
};
using View = std::unique_ptr<fvg_view, ViewFree>;

Pool make_pool(std::int32_t threads) {
  fvg_pool *p = nullptr;
  EXPECT_EQ(fvg_pool_create(threads, &p), FV_OK) << fvg_last_error();
  return Pool(p);
}

Index open_index(fvg_db *db) {
  fvg_index *i = nullptr;
  EXPECT_EQ(fvg_index_open(db, &i), FV_OK) << fvg_last_error();
  return Index(i);
}

// A valid record whose template 1 carries SmallFeature pattern p (one of a
// few planes that many records share: their coarse scores tie for every
// probe); the rest of it is framed_record(seed).
Bytes tied_record(std::uint32_t seed, std::uint32_t pattern) {
  Bytes r = framed_record(seed);
  std::uint8_t *t = r.data();
  XorEncryptDecrypt(t, FV_TEMPLATE_SIZE, 2);
  for (std::uint32_t i = 0; i < FV_TEMPLATE_SMALL_FEATURE_SIZE; ++i)
    t[FV_TEMPLATE_SMALL_FEATURE_OFFSET + i] =
        static_cast<std::uint8_t>(mix(pattern * 7919u + i) & 7);
  Transfer2dat5k(t);
  XorEncryptDecrypt(t, FV_TEMPLATE_SIZE, 2);
  return r;
}

Bytes template_of(const Bytes &record, int t) {
  return Bytes(record.begin() + t * FV_TEMPLATE_SIZE, record.begin() + (t + 1) * FV_TEMPLATE_SIZE);
}

// Real fingers 0..3 and a probe of each (capture 3), made once.
struct Real {
  std::vector<Bytes> records, probes;
};
const Real &real() {
  static const Real r = [] {
    Real out;
    for (std::uint32_t f = 0; f < 4; ++f) {
      out.records.push_back(real_record(f));
      out.probes.push_back(real_template(f, 3));
    }
    return out;
  }();
  return r;
}

// Enrols records under names n0, n1, ... in one transaction.
void enrol(fvg_db *db, const std::vector<Bytes> &records, std::size_t first = 0) {
  std::vector<std::string> names;
  Bytes all;
  for (std::size_t i = 0; i < records.size(); ++i) {
    names.push_back("n" + std::to_string(first + i));
    all.insert(all.end(), records[i].begin(), records[i].end());
  }
  std::vector<const char *> p;
  for (const std::string &n : names) p.push_back(n.c_str());
  ASSERT_EQ(fvg_add_many(db, static_cast<std::int32_t>(records.size()), p.data(), all.data()),
            FV_OK)
      << fvg_last_error();
}

// A gallery of n records: mostly records that share four SmallFeature
// patterns, with the real fingers spread among them.
std::vector<Bytes> tied_gallery(std::size_t n, std::uint32_t seed) {
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < n; ++i)
    records.push_back(tied_record(seed * 100003u + static_cast<std::uint32_t>(i),
                                  mix(seed + static_cast<std::uint32_t>(i)) % 4));
  for (std::size_t f = 0; f < real().records.size() && f < n; ++f)
    records[(f * 7919 + seed) % n] = real().records[f];
  return records;
}

// The index's answer must be fv_identify's on the loaded records: the same
// status, record, name and every detail.
void expect_as_loaded(fvg_db *db, fvg_index *index, fvg_pool *pool, const Bytes &probe,
                      const std::string &what) {
  fvg_records *raw = nullptr;
  ASSERT_EQ(fvg_load(db, &raw), FV_OK) << fvg_last_error();
  Records loaded(raw);
  fv_match_result want;
  const fv_status want_status =
      fv_identify(probe.data(), fvg_records_data(raw), fvg_records_count(raw), 1, &want);
  fvg_match got;
  const fv_status status = fvg_index_identify(index, probe.data(), pool, &got);
  ASSERT_EQ(status, want_status) << what << ": " << fvg_last_error();
  EXPECT_EQ(std::memcmp(&got.result, &want, sizeof want), 0)
      << what << ": record " << got.result.record << " against " << want.record << ", candidates "
      << got.result.candidates << " against " << want.candidates;
  EXPECT_EQ(got.number, want.record) << what;
  EXPECT_EQ(got.count, fvg_records_count(raw)) << what;
  if (want.record >= 1) {
    EXPECT_STREQ(got.name, fvg_records_name(raw, want.record)) << what;
  }
}

// Probes: real captures, template 1 of a record of a shared pattern (a
// coarse score of 0 against every record of that pattern: one candidate,
// chosen among equals by the cascade's sort), and a template with a
// SmallFeature of its own.
std::vector<Bytes> probes_for(const std::vector<Bytes> &records) {
  std::vector<Bytes> probes = {real().probes[0], real().probes[2]};
  for (const Bytes &r : records)
    if (std::find(real().records.begin(), real().records.end(), r) == real().records.end()) {
      probes.push_back(template_of(r, 0));
      probes.push_back(template_of(r, 2));
      break;
    }
  return probes;
}

TEST(GalleryIndex, AnswersAsTheLoadedRecordsOnEverySizeOfTheCountRule) {
  ScratchDir dir;
  const Pool pool = make_pool(4);
  const std::size_t sizes[] = {1, 500, 501, 2000, 2001};
  for (const std::size_t n : sizes) {
    const std::string path = dir / ("g" + std::to_string(n) + ".db");
    Db db = create_db(path);
    const std::vector<Bytes> records = tied_gallery(n, static_cast<std::uint32_t>(n));
    enrol(db.get(), records);
    const Index index = open_index(db.get());
    for (const Bytes &probe : probes_for(records)) {
      expect_as_loaded(db.get(), index.get(), pool.get(), probe, std::to_string(n) + " records");
      expect_as_loaded(db.get(), index.get(), nullptr, probe,
                       std::to_string(n) + " records, one thread");
    }
  }
}

TEST(GalleryIndex, AnswersAsTheLoadedRecordsOnRandomTiedGalleries) {
  ScratchDir dir;
  const Pool pool = make_pool(3);
  for (std::uint32_t seed = 1; seed <= static_cast<std::uint32_t>(repeat(8)); ++seed) {
    const std::size_t n = 40 + mix(seed) % 900;
    const bool sealed = seed % 2 == 0;
    const std::string key = sealed ? key_file(dir, "k" + std::to_string(seed), 0x40 + seed) : "";
    const std::string path = dir / ("r" + std::to_string(seed) + ".db");
    Db db = create_db(path, sealed ? key.c_str() : nullptr);
    const std::vector<Bytes> records = tied_gallery(n, seed);
    enrol(db.get(), records);
    const Index index = open_index(db.get());
    for (const Bytes &probe : probes_for(records))
      expect_as_loaded(db.get(), index.get(), pool.get(), probe,
                       "seed " + std::to_string(seed) + (sealed ? ", sealed" : ""));
  }
}

// A writer on another handle, and the search that comes next.
TEST(GalleryIndex, TheNextSearchSeesAdditionsRemovalsAndRenames) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db writer = create_db(path);
  enrol(writer.get(), tied_gallery(300, 5));
  const Db reader = open_db(path, FVG_OPEN_READONLY);
  const Index index = open_index(reader.get());
  const Bytes &probe = real().probes[1];
  fvg_match m;
  ASSERT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_OK);
  const std::string enrolled = m.name;

  ASSERT_EQ(fvg_remove(writer.get(), enrolled.c_str()), FV_OK);
  EXPECT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_NO_MATCH);
  EXPECT_EQ(m.count, 299);
  ASSERT_EQ(fvg_add(writer.get(), "back again", real().records[1].data()), FV_OK);
  ASSERT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_OK);
  EXPECT_STREQ(m.name, "back again");
  EXPECT_EQ(m.number, 300);  // the newest row is the last record
  ASSERT_EQ(fvg_rename(writer.get(), "back again", "renamed"), FV_OK);
  ASSERT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_OK);
  EXPECT_STREQ(m.name, "renamed");
  expect_as_loaded(writer.get(), index.get(), nullptr, probe, "after the changes");
  // A log with a gap (entries dropped: an index too far behind) has the
  // index read the gallery anew.
  ASSERT_EQ(fvg_add(writer.get(), "one", real().records[0].data()), FV_OK);
  ASSERT_EQ(fvg_add(writer.get(), "two", real().records[3].data()), FV_OK);
  raw_sql(path, "DELETE FROM changes WHERE seq = (SELECT max(seq) - 1 FROM changes)");
  ASSERT_EQ(fvg_index_identify(index.get(), real().probes[3].data(), nullptr, &m), FV_OK);
  EXPECT_EQ(m.count, 302);
  expect_as_loaded(writer.get(), index.get(), nullptr, real().probes[0], "after a gap in the log");
  ASSERT_EQ(fvg_remove(writer.get(), "one"), FV_OK);
  ASSERT_EQ(fvg_remove(writer.get(), "two"), FV_OK);
  ASSERT_EQ(fvg_index_refresh(index.get()), FV_OK);
  fvg_index_info info;
  ASSERT_EQ(fvg_index_info_get(index.get(), &info), FV_OK);
  EXPECT_EQ(info.fingers, 300);
  EXPECT_EQ(info.format_version, 2);
  EXPECT_GE(info.bytes, 300 * 640);
}

// SQL run on the file by another program (the triggers log its changes).
TEST(GalleryIndex, NoticesChangesMadeOutsideTheLibrary) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  enrol(db.get(), tied_gallery(200, 9));
  const Index index = open_index(db.get());
  const Bytes &probe = real().probes[3];
  fvg_match m;
  ASSERT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_OK);
  const std::string name = m.name;
  raw_sql(path, "DELETE FROM fingers WHERE name = '" + name + "'");
  EXPECT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_NO_MATCH);
  EXPECT_EQ(m.count, 199);
  // A record changed behind the row's digest: a damaged row, named, never
  // an answer from the state before.
  raw_sql(path, "UPDATE fingers SET record = zeroblob(17328) WHERE name = 'n3'");
  EXPECT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_CORRUPT_DATA);
  EXPECT_NE(std::string(fvg_last_error()).find("\"n3\""), std::string::npos) << fvg_last_error();
  raw_sql(path, "DELETE FROM fingers WHERE name = 'n3'");
  expect_as_loaded(db.get(), index.get(), nullptr, probe, "after the damaged row went");
  // The log's triggers dropped: the schema is not a gallery's any more.
  raw_sql(path, "DROP TRIGGER fingers_removed");
  EXPECT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_CORRUPT_DATA);
  EXPECT_NE(std::string(fvg_last_error()).find("schema"), std::string::npos) << fvg_last_error();
}

// Index rows that do not fit their fingers' rows are not used (the plane
// comes from the record) and fvg_check names them.
TEST(GalleryIndex, IndexRowsThatDoNotFitAreReadFromTheRecordAndFound) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  const std::vector<Bytes> records = tied_gallery(80, 29);
  enrol(db.get(), records);
  raw_sql(path,
          "UPDATE coarse SET plane = zeroblob(640) WHERE id = 3; DELETE FROM coarse WHERE id = 4; "
          "INSERT INTO coarse (id, digest, plane) VALUES (999, zeroblob(16), zeroblob(640))");
  const Index index = open_index(db.get());
  for (const Bytes &probe : probes_for(records))
    expect_as_loaded(db.get(), index.get(), nullptr, probe, "index rows changed");
  fvg_problem *problems = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(fvg_check(db.get(), &problems, &count), FV_CORRUPT_DATA);
  std::string all;
  for (std::int32_t i = 0; i < count; ++i) all += std::string(problems[i].message) + "\n";
  fvg_free_problems(problems);
  EXPECT_EQ(count, 3) << all;
  EXPECT_NE(all.find("\"n2\" (row 3): its index row is not bound"), std::string::npos) << all;
  EXPECT_NE(all.find("\"n3\" (row 4): its index row is missing"), std::string::npos) << all;
  EXPECT_NE(all.find("index row 999: no finger"), std::string::npos) << all;
}

// A change that bypasses the log (triggers off in the editing program) is
// caught where it matters: a candidate whose row is not the one the index
// holds sends the search back to read the gallery anew.
TEST(GalleryIndex, ACandidateChangedBehindTheLogIsReadAnew) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  enrol(db.get(), tied_gallery(100, 11));
  const Index index = open_index(db.get());
  const Bytes &probe = real().probes[0];
  fvg_match m;
  ASSERT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_OK);
  const std::string name = m.name;
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  sqlite3_db_config(conn, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  ASSERT_EQ(sqlite3_exec(conn,
                         ("DELETE FROM fingers WHERE name = '" + name +
                          "'; DELETE FROM coarse WHERE id NOT IN (SELECT id FROM fingers)")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(conn);
  EXPECT_EQ(fvg_index_identify(index.get(), probe.data(), nullptr, &m), FV_NO_MATCH);
  EXPECT_EQ(m.count, 99);
}

// A view keeps its state while the gallery moves on; its records are read
// only while their rows are still those of its state.
TEST(GalleryIndex, ViewsKeepTheirStateAndRefuseChangedRows) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  const std::vector<Bytes> records = tied_gallery(50, 13);
  enrol(db.get(), records);
  Index index = open_index(db.get());
  fvg_view *raw = nullptr;
  ASSERT_EQ(fvg_index_view(index.get(), &raw), FV_OK);
  const View view(raw);
  ASSERT_EQ(fvg_view_count(view.get()), 50);
  EXPECT_STREQ(fvg_view_name(view.get(), 1), "n0");
  EXPECT_EQ(fvg_view_name(view.get(), 51), nullptr);
  EXPECT_EQ(fvg_view_id(view.get(), 0), 0);
  // Its coarse scores are fv_coarse_scores' on the records.
  Bytes all;
  for (const Bytes &r : records) all.insert(all.end(), r.begin(), r.end());
  std::vector<std::uint32_t> want(50), got(50);
  ASSERT_EQ(fv_coarse_scores(real().probes[2].data(), all.data(), 50, want.data()), FV_OK);
  ASSERT_EQ(fvg_view_coarse_scores(view.get(), real().probes[2].data(), nullptr, got.data()),
            FV_OK);
  EXPECT_EQ(got, want);
  const std::int32_t numbers[] = {2, 50};
  Bytes two(2 * FV_RECORD_SIZE);
  ASSERT_EQ(fvg_view_records(view.get(), numbers, 2, two.data()), FV_OK);
  EXPECT_TRUE(std::equal(records[1].begin(), records[1].end(), two.begin()));
  EXPECT_TRUE(std::equal(records[49].begin(), records[49].end(), two.begin() + FV_RECORD_SIZE));

  ASSERT_EQ(fvg_remove(db.get(), "n49"), FV_OK);
  ASSERT_EQ(fvg_add(db.get(), "newcomer", records[0].data()), FV_OK);
  EXPECT_EQ(fvg_view_count(view.get()), 50);
  EXPECT_EQ(fvg_view_records(view.get(), numbers, 2, two.data()), FV_CHANGED);
  EXPECT_NE(std::string(fvg_last_error()).find("\"n49\""), std::string::npos) << fvg_last_error();
  EXPECT_EQ(two, Bytes(2 * FV_RECORD_SIZE, 0));                            // wiped
  ASSERT_EQ(fvg_view_records(view.get(), numbers, 1, two.data()), FV_OK);  // row 2 is as it was
  // The index moved on; the view outlives it.
  fvg_match m;
  ASSERT_EQ(fvg_index_identify(index.get(), real().probes[2].data(), nullptr, &m), FV_OK);
  EXPECT_EQ(m.count, 50);
  index.reset();
  EXPECT_EQ(fvg_view_identify(view.get(), real().probes[2].data(), nullptr, &m), FV_OK);
}

// Searches on several threads while another changes the gallery: each
// answer is the one of the gallery before a change or after it.
TEST(GalleryIndex, SearchesDuringChangesSeeTheGalleryBeforeOrAfter) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  std::vector<Bytes> records = tied_gallery(600, 17);
  records.erase(std::remove(records.begin(), records.end(), real().records[2]), records.end());
  enrol(db.get(), records);
  const Db reader = open_db(path, FVG_OPEN_READONLY);
  const Index index = open_index(reader.get());
  const Pool pool = make_pool(3);
  const Bytes &probe = real().probes[2];
  // The finger is in the gallery (as "finger") or not; nothing else changes.
  std::atomic<bool> stop{false};
  std::atomic<int> searches{0}, wrong{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t)
    searchers.emplace_back([&] {
      while (!stop.load()) {
        fvg_match m;
        const fv_status s = fvg_index_identify(index.get(), probe.data(), pool.get(), &m);
        const bool before =
            s == FV_NO_MATCH && m.count == static_cast<std::int32_t>(records.size());
        const bool after = s == FV_OK && m.count == static_cast<std::int32_t>(records.size()) + 1 &&
                           std::strcmp(m.name, "finger") == 0;
        if (!before && !after) {
          ++wrong;
          std::fprintf(stderr, "status %d, count %d, name %s: %s\n", static_cast<int>(s), m.count,
                       m.name, fvg_last_error());
        }
        ++searches;
      }
    });
  for (int round = 0; round < repeat(16); ++round) {
    ASSERT_EQ(fvg_add(db.get(), "finger", real().records[2].data()), FV_OK);
    ASSERT_EQ(fvg_remove(db.get(), "finger"), FV_OK);
  }
  while (searches.load() < 12) std::this_thread::yield();
  stop.store(true);
  for (std::thread &t : searchers) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << searches.load() << " searches";
}

TEST(GalleryIndex, OutOfMemoryNamesItAndKeepsTheIndex) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  Db db = create_db(path);
  enrol(db.get(), tied_gallery(5000, 19));
  fvg_index *raw = nullptr;
  fvg::set_chunk_allocation_limit(1);  // the second chunk of 4096 entries fails
  EXPECT_EQ(fvg_index_open(db.get(), &raw), FV_OUT_OF_MEMORY);
  EXPECT_EQ(raw, nullptr);
  EXPECT_NE(std::string(fvg_last_error()).find("no memory for the index"), std::string::npos)
      << fvg_last_error();
  fvg::set_chunk_allocation_limit(-1);
  const Index index = open_index(db.get());
  ASSERT_EQ(fvg_add(db.get(), "late", real().records[0].data()), FV_OK);
  fvg::set_chunk_allocation_limit(0);
  fvg_match m;
  EXPECT_EQ(fvg_index_identify(index.get(), real().probes[0].data(), nullptr, &m),
            FV_OUT_OF_MEMORY);
  fvg::set_chunk_allocation_limit(-1);
  ASSERT_EQ(fvg_index_identify(index.get(), real().probes[0].data(), nullptr, &m), FV_OK);
  EXPECT_STREQ(m.name, "late");
}

// A gallery of format 1: searched from its records while it stays so, and
// given its index rows by its first writer.
TEST(GalleryIndex, GalleriesOfFormatOneAreSearchedAndUpgraded) {
  ScratchDir dir;
  const std::string path = dir / "g.db";
  const std::vector<Bytes> records = tied_gallery(120, 23);
  {
    Db db = create_db(path);
    enrol(db.get(), records);
  }
  raw_sql(path,
          "DROP TRIGGER fingers_added; DROP TRIGGER fingers_removed; DROP TRIGGER fingers_changed; "
          "DROP TRIGGER coarse_added; DROP TRIGGER coarse_removed; DROP TRIGGER coarse_changed; "
          "DROP TABLE coarse; DROP TABLE changes; "
          "UPDATE meta SET value = '1' WHERE key = 'format_version'; PRAGMA user_version = 1");
  {
    const Db db = open_db(path, FVG_OPEN_READONLY);
    fvg_info info;
    ASSERT_EQ(fvg_info_get(db.get(), &info), FV_OK);
    EXPECT_EQ(info.format_version, 1);
    const Index index = open_index(db.get());
    for (const Bytes &probe : probes_for(records))
      expect_as_loaded(db.get(), index.get(), nullptr, probe, "format 1");
  }
  const Db db = open_db(path);
  fvg_info info;
  ASSERT_EQ(fvg_info_get(db.get(), &info), FV_OK);
  EXPECT_EQ(info.format_version, 2);
  const Index index = open_index(db.get());
  for (const Bytes &probe : probes_for(records))
    expect_as_loaded(db.get(), index.get(), nullptr, probe, "upgraded");
}

TEST(GalleryIndex, RefusesWhatItCannotUse) {
  ScratchDir dir;
  const std::string key = key_file(dir, "key", 0x21);
  const std::string path = dir / "sealed.db";
  { Db db = create_db(path, key.c_str()); }
  const Db keyless = open_db(path, FVG_OPEN_READONLY);
  fvg_index *raw = nullptr;
  EXPECT_EQ(fvg_index_open(keyless.get(), &raw), FV_KEY_REQUIRED);
  EXPECT_EQ(fvg_index_open(nullptr, &raw), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvg_index_open_range(keyless.get(), 5, 4, &raw), FV_INVALID_ARGUMENT);
  fvg_pool *p = nullptr;
  EXPECT_EQ(fvg_pool_create(0, &p), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvg_pool_create(FVG_POOL_MAX_THREADS + 1, &p), FV_INVALID_ARGUMENT);
  EXPECT_EQ(p, nullptr);
  const Db db = open_db(path, FVG_OPEN_READONLY, key.c_str());
  const Index index = open_index(db.get());
  fvg_match m;
  // The probe is checked on an empty index as well.
  const Bytes zeros(FV_TEMPLATE_SIZE, 0);
  EXPECT_EQ(fvg_index_identify(index.get(), zeros.data(), nullptr, &m), FV_CORRUPT_TEMPLATE);
  EXPECT_EQ(fvg_index_identify(index.get(), real().probes[0].data(), nullptr, &m), FV_NO_MATCH);
  EXPECT_EQ(m.number, 0);
  EXPECT_EQ(fvg_index_identify(index.get(), nullptr, nullptr, &m), FV_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace fvg_test
