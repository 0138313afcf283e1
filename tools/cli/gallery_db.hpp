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
  // An existing gallery.  An explicit key is always passed on (a key for a
  // plain gallery is refused); the environment's key only where the
  // gallery is sealed.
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
// it), when the index describes this file (the record count and digest it
// records match); "" for each record otherwise, with one line on stderr when
// an index is there but not used.
std::vector<std::string> index_names(const std::string &gallery, const uint8_t *records,
                                     size_t count);

// "2025-01-31 12:00:00 UTC" for Unix time in seconds.
std::string utc_time(int64_t seconds);

// `info` of a gallery database: its settings and every row's checks (exit
// code 0, or 1 with each finding printed), and of a record file of several
// records: the framing of each (0, or 1 when one fails).
int describe_database(const std::string &path, const KeySetting &key);
int describe_record_array(const std::string &path);

}  // namespace fvtool

#endif
