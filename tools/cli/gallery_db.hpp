// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment galleries in the tool: handles of the enrolment database
// (libfingervein_gallery) with its failures as ToolErrors, the key setting,
// and the one place where identify, verify and info take their records and
// finger names from: a database, or a record-array file beside its index.
// Every record leaves here checked; a damaged one is an error that names
// it, never a record that merely fails to match.
#ifndef FINGERVEIN_TOOLS_GALLERY_DB_HPP
#define FINGERVEIN_TOOLS_GALLERY_DB_HPP

#include <fingervein/gallery.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/templates.hpp"

namespace fvtool {

// The environment variable that names the key file when --key is not given.
constexpr const char *kKeyEnvironment = "FINGERVEIN_GALLERY_KEY";

// The key file a command uses: its --key option, else the environment's
// setting, else none.  Only the path travels; the key is read by the
// database library alone and never appears in output or messages.
struct KeySetting {
  std::string path;        // empty: no key
  bool explicit_ = false;  // given with --key (not from the environment)
  bool given() const { return !path.empty(); }
};
KeySetting key_setting(const std::string &option);

// True when path is a file that starts with SQLite's header (a gallery
// database, or a damaged one); false for anything else, a missing file
// included.
bool is_database_file(const std::string &path);

// A finger name as it may be printed: unchanged when valid, else escaped
// (fvg_name_display: control, format and separator characters, bytes that
// are not UTF-8), so that no name prints a line or an escape sequence.
std::string shown_name(const std::string &name);

// ToolError naming the fault unless name passes the gallery's rules for new
// names (fvg_name_check); what says what the name was for.
void check_new_name(const std::string &name, const std::string &what);

// ToolError with the database library's message for a failed status (and
// what to do where the tool knows it).
[[noreturn]] void database_error(fv_status status);
inline void check_status(fv_status status) {
  if (status != FV_OK) database_error(status);
}

// An open gallery database.
class Database {
 public:
  // A new, empty gallery (mode 0600); sealed when key is given.
  static Database create(const std::string &path, const KeySetting &key);
  // An existing gallery.  A key, given with --key or in the environment,
  // is always passed on: a plain gallery where a key is set is refused,
  // since anyone who can write the file could have put it in place of the
  // sealed one.  A gallery file that others may read or write is used with
  // a warning on stderr.
  static Database open(const std::string &path, bool write, const KeySetting &key);

  Database(Database &&) noexcept = default;
  Database &operator=(Database &&) noexcept = default;

  fvg_db *get() const { return db_.get(); }
  const std::string &path() const { return path_; }
  fvg_info info() const;
  bool has_key() const { return has_key_; }
  // ToolError when the gallery is sealed and was opened without its key:
  // "PATH: the gallery is encrypted: its key file is needed WHAT (...)".
  void require_key(const char *what) const;

  struct Entry {
    int64_t id = 0;
    std::string name;
    int64_t enrolled_at = 0;
    bool sealed = false;
  };
  std::vector<Entry> list() const;
  bool contains(const std::string &name) const;

 private:
  struct Closer {
    void operator()(fvg_db *db) const { fvg_close(db); }
  };
  Database(fvg_db *db, std::string path, bool has_key)
      : db_(db), path_(std::move(path)), has_key_(has_key) {}
  std::unique_ptr<fvg_db, Closer> db_;
  std::string path_;
  bool has_key_ = false;
};

// ToolError naming the first record of a record array that fails its
// framing or CRC check ("PATH: record 3: template 2 fails its CRC check").
void check_record_array(const uint8_t *records, size_t count, const std::string &path,
                        size_t first_number = 1);

// ToolError for a probe that is not one valid template or holds no vein
// pixel (a blank capture, an all-zero file): such a probe can match nothing,
// and "no match" would pass its fault off as a negative result.
void check_probe(const Template &probe, const std::string &path);

// The records of a gallery for identification, every one checked, end to
// end as VynorMatchFeature takes them, and their finger names.
class GalleryRecords {
 public:
  const uint8_t *data() const;
  size_t count() const { return count_; }
  // The finger name of 1-based record number, "" where none is known.
  const std::string &name(size_t number) const;

 private:
  friend GalleryRecords load_gallery(const std::string &, const KeySetting &);
  friend GalleryRecords load_gallery_database(const std::string &, const KeySetting &);
  struct Free {
    void operator()(fvg_records *r) const { fvg_records_free(r); }
  };
  std::unique_ptr<fvg_records, Free> loaded_;  // from a database
  std::vector<uint8_t> bytes_;                 // from a record-array file
  size_t count_ = 0;
  std::vector<std::string> names_;
};

// A probe identified in a gallery database through its search index
// (fvg_index_open: the coarse planes of every finger, the records of the
// candidates only), with `threads` threads sharing the search: the answer
// of fv_identify on the database's records in load order.  status is
// FV_OK, FV_NO_MATCH or FV_BLANK_CAPTURE; anything else is a ToolError.
struct IndexedMatch {
  fv_status status = FV_NO_MATCH;
  fvg_match match{};
};
IndexedMatch identify_in_database(const std::string &path, const KeySetting &key,
                                  const uint8_t *probe, int threads);

// The records of a gallery database, every row checked (a damaged one is a
// ToolError naming it).
GalleryRecords load_gallery_database(const std::string &path, const KeySetting &key);

// A gallery database (every row checked: a damaged one is a ToolError
// naming it), or a record-array file (every record checked likewise) with
// the names of its index (GALLERY.json, when it describes this file).
GalleryRecords load_gallery(const std::string &path, const KeySetting &key);

// One record of a gallery for verification: from a database the finger
// `name`, or record `number` (from 1) in load order, or its only finger;
// from a record file record `number` (or its only record).  Checked.
// count receives the number of records or fingers there are.
Record load_gallery_record(const std::string &path, const KeySetting &key, size_t number,
                           const std::string &name, size_t &count);

// Finger names of a record-array file from its index (GALLERY.json beside
// it), when the index describes this file (the record count, the records'
// digest and the digest of the names it records match) and every name
// passes the gallery's name rules; "" for each record otherwise, with one
// line on stderr when an index is there but not used.  An index is no
// protection against someone who can write it (anyone can compute its
// digests); a sealed gallery database is.
std::vector<std::string> index_names(const std::string &gallery, const uint8_t *records,
                                     size_t count);
// The digests an index records: of the records (record_digest, in hex), and
// of the names of records 1 .. count in order, "" for a record without one,
// under the records' digest.
std::string index_digest(const uint8_t *records, size_t count);
std::string index_names_digest(const std::string &records_digest,
                               const std::vector<std::string> &names);

// "2025-01-31 12:00:00 UTC" for Unix time in seconds.
std::string utc_time(int64_t seconds);

// `info` of a gallery database: its settings and every row's checks (exit
// code 0, or 1 with each finding printed), and of a record file of several
// records: the framing of each (0, or 1 when one fails).
int describe_database(const std::string &path, const KeySetting &key);
int describe_record_array(const std::string &path);

}  // namespace fvtool

#endif
