// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The gallery file: an SQLite database with a table of fingers and a table
// of metadata, opened with write-ahead logging and full synchronisation.
// Every function returns an fv_status code and sets the thread's message on
// failure.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fingervein/gallery.h"
#include "sealing.hpp"

struct fvg_db {
  sqlite3 *conn = nullptr;
  std::string path;
  bool read_only = false;
  bool opened = false;  // set once the file passed every check of the open
  std::int32_t busy_timeout_ms = 5000;
  bool encrypted = false;
  std::string key_id;             // the gallery's key id ("" when plain)
  std::unique_ptr<fvg::Key> key;  // null when opened without a key
  std::int64_t created_at = 0;
  std::string library_version;
  int format = FVG_FORMAT_VERSION;  // the file's format, 1 or 2
  // How the connection was opened, for the index's own connections to the
  // same file.
  std::string sqlite_name;
  int sqlite_mode = 0;
  ~fvg_db();
};

struct fvg_records {
  std::int32_t count = 0;
  // count x 17328 bytes in pages of their own that a core dump leaves out
  // (fvg::private_alloc), wiped when freed.
  std::uint8_t *data = nullptr;
  std::size_t capacity = 0;
  std::vector<std::string> names;
  ~fvg_records();
};

namespace fvg {

// One finding of a row or file check.
struct Finding {
  std::int64_t id = 0;
  std::string name;
  bool has_name = false;
  std::int32_t status = FV_CORRUPT_DATA;
  std::string message;
};

// Memory for records in clear: whole pages, left out of core dumps
// (MADV_DONTDUMP); null when none can be had.  private_free wipes it first.
std::uint8_t *private_alloc(std::size_t size, std::size_t *capacity);
void private_free(std::uint8_t *data, std::size_t capacity);

std::int32_t create(const std::string &path, const char *key_file, std::unique_ptr<fvg_db> *db);
std::int32_t open(const std::string &path, std::uint32_t flags, const char *key_file,
                  std::unique_ptr<fvg_db> *db);
std::int32_t info(fvg_db &db, fvg_info *out);
std::int32_t add(fvg_db &db, std::int32_t count, const char *const *names,
                 const std::uint8_t *records);
std::int32_t remove(fvg_db &db, const char *name);
std::int32_t rename(fvg_db &db, const char *old_name, const char *new_name);
// Folds the write-ahead log into the gallery file and empties it, waiting up
// to the busy timeout for readers when wait is set: FV_OK, or FV_BUSY
// while another handle is in the middle of a read.
std::int32_t fold_log(fvg_db &db, bool wait);
std::int32_t get(fvg_db &db, const char *name, std::uint8_t *record, std::int64_t *enrolled_at);

struct Entry {
  std::int64_t id;
  std::string name;
  std::int64_t enrolled_at;
  std::string key_id;
  bool sealed;
};
std::int32_t list(fvg_db &db, std::vector<Entry> *entries);
// Rows with first_id <= id <= last_id (every row: the int64 limits).
std::int32_t load(fvg_db &db, std::int64_t first_id, std::int64_t last_id,
                  std::unique_ptr<fvg_records> *records);
// integrity_check and every row; findings in *found.
std::int32_t check(fvg_db &db, std::vector<Finding> *found);

// ---- for the search index (index.cpp) -------------------------------------------
// The index reads through connections of its own, opened as db's was but
// read only; db describes the gallery (path, format, key).

// One finger as the index holds it.
struct IndexEntry {
  std::int64_t id = 0;
  std::string name;
  // Which version of the row: its digest (plain) or the first 16 bytes of
  // its nonce (sealed), both renewed with every change of the row.
  std::uint8_t tag[16] = {};
  // Template 1's SmallFeature as stored (scrambled).
  std::uint8_t plane[640] = {};
};

// Where a gallery stands: SQLite's counters of this connection, and the
// newest entry of the change log (0 without one).
struct GalleryVersion {
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::int64_t change = 0;
};

// The schema of db's format on conn, FV_CORRUPT_DATA when it differs.
std::int32_t check_schema_on(const fvg_db &db, sqlite3 *conn);
// FV_KEY_REQUIRED (with the message) for a sealed gallery without its key.
std::int32_t need_key_of(const fvg_db &db);
// "finger "NAME" (row ID)" for messages.
std::string row_label_of(std::int64_t id, const std::string &name);

// A reading connection, checked as db's was (the schema of its format).
std::int32_t open_reader(const fvg_db &db, sqlite3 **conn);
// A read transaction on conn: one state of the gallery until end_read.
std::int32_t begin_read(const fvg_db &db, sqlite3 *conn);
void end_read(sqlite3 *conn);
std::int32_t read_version(const fvg_db &db, sqlite3 *conn, GalleryVersion *version);
// The change log after seq, as (seq, row id) in order.
std::int32_t changes_after(const fvg_db &db, sqlite3 *conn, std::int64_t seq,
                           std::vector<std::pair<std::int64_t, std::int64_t>> *out);
// The entries of the rows first_id..last_id in id order, each passed to
// `each` (whose failure stops the reading); FV_CORRUPT_DATA naming the
// first row that fails its checks.
std::int32_t read_entries(const fvg_db &db, sqlite3 *conn, std::int64_t first_id,
                          std::int64_t last_id,
                          const std::function<std::int32_t(const IndexEntry &)> &each);
// The entry of row id; *present false when there is no such row.  whole:
// its record is read and checked as well (a row that the log says changed).
std::int32_t read_entry(const fvg_db &db, sqlite3 *conn, std::int64_t id, IndexEntry *entry,
                        bool *present, bool whole);
// The record of row id (17328 bytes), checked as fvg_load checks it, with
// the row's name, tag and plane in *entry; *present false when there is no
// such row.
std::int32_t read_candidate(const fvg_db &db, sqlite3 *conn, std::int64_t id, std::uint8_t *record,
                            IndexEntry *entry, bool *present);

}  // namespace fvg
