// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The gallery file: schema, connection settings, transactions, and the
// checks every stored row passes before its record leaves the library.
#include "store.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>

#include "files.hpp"
#include "names.hpp"
#include "record_check.hpp"
#include "status.hpp"

fvg_db::~fvg_db() {
  if (conn == nullptr) return;
  // A writer leaves the log folded in and empty, so that nothing of a
  // removed or replaced record stays in it once the gallery is closed (a
  // file refused at the open is left as it was).
  if (opened && !read_only) fvg::fold_log(*this, false);
  sqlite3_close_v2(conn);
}

fvg_records::~fvg_records() { fvg::private_free(data, capacity); }

namespace fvg {

std::uint8_t *private_alloc(std::size_t size, std::size_t *capacity) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (size == 0 || size > std::numeric_limits<std::size_t>::max() - page) return nullptr;
  const std::size_t bytes = (size + page - 1) / page * page;
  void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_DONTDUMP
  ::madvise(p, bytes, MADV_DONTDUMP);  // an older kernel dumps them: nothing else to do
#endif
  *capacity = bytes;
  return static_cast<std::uint8_t *>(p);
}

void private_free(std::uint8_t *data, std::size_t capacity) {
  if (data == nullptr) return;
  wipe(data, capacity);
  ::munmap(data, capacity);
}

namespace {

constexpr int kApplicationId = 0x46564731;  // "FVG1"
// Room set aside in the emptied log, so that a removal, which writes a few
// pages to the log, needs no more disk space: a finger can be revoked on a
// full disk.
constexpr off_t kLogReserve = 256 * 1024;
constexpr char kCipher[] = "xsalsa20poly1305";

// The tables of format 1.
constexpr const char *kSchemaV1[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) STRICT, WITHOUT ROWID",
    "CREATE TABLE fingers (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
    "enrolled_at INTEGER NOT NULL, key_id TEXT, nonce BLOB, digest BLOB, record BLOB NOT NULL, "
    "CHECK (length(name) > 0), "
    "CHECK ((key_id IS NULL AND nonce IS NULL AND length(digest) = 16 AND "
    "length(record) = 17328) OR (key_id IS NOT NULL AND digest IS NULL AND "
    "length(nonce) = 24 AND length(record) > 17344))) STRICT",
};
// Format 2 adds the search index's rows (the SmallFeature of each finger's
// template 1, bound to its row) and the log of changed row ids that open
// indexes follow.  The library writes the log itself; the triggers write it
// for other writers (the sqlite3 shell, Python's sqlite3 module), whose
// changes an index must notice too.  The library's own connections run no
// trigger.
constexpr const char *kSchemaV2[] = {
    "CREATE TABLE coarse (id INTEGER PRIMARY KEY, nonce BLOB, digest BLOB, plane BLOB NOT NULL, "
    "CHECK ((nonce IS NULL AND length(digest) = 16 AND length(plane) = 640) OR "
    "(digest IS NULL AND length(nonce) = 24 AND length(plane) = 680))) STRICT",
    "CREATE TABLE changes (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL) STRICT",
    "CREATE TRIGGER fingers_added AFTER INSERT ON fingers BEGIN "
    "INSERT INTO changes (id) VALUES (new.id); END",
    "CREATE TRIGGER fingers_removed AFTER DELETE ON fingers BEGIN "
    "INSERT INTO changes (id) VALUES (old.id); END",
    "CREATE TRIGGER fingers_changed AFTER UPDATE ON fingers BEGIN "
    "INSERT INTO changes (id) VALUES (old.id), (new.id); END",
    "CREATE TRIGGER coarse_added AFTER INSERT ON coarse BEGIN "
    "INSERT INTO changes (id) VALUES (new.id); END",
    "CREATE TRIGGER coarse_removed AFTER DELETE ON coarse BEGIN "
    "INSERT INTO changes (id) VALUES (old.id); END",
    "CREATE TRIGGER coarse_changed AFTER UPDATE ON coarse BEGIN "
    "INSERT INTO changes (id) VALUES (old.id), (new.id); END",
};
// Entries of the change log kept behind the newest: an index that fell
// further behind reads the gallery anew.
constexpr std::int64_t kLogKeep = 16384;

// The schema statements of a format, in order.
std::vector<const char *> schema_statements(int format) {
  std::vector<const char *> all(std::begin(kSchemaV1), std::end(kSchemaV1));
  if (format >= 2) all.insert(all.end(), std::begin(kSchemaV2), std::end(kSchemaV2));
  return all;
}

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3 *conn, const char *sql) {
    rc_ = sqlite3_prepare_v2(conn, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  int prepared() const { return rc_; }
  sqlite3_stmt *get() const { return stmt_; }
  int step() { return sqlite3_step(stmt_); }
  // Text is copied (names are short); blobs must outlive the step.
  void bind_text(int i, const std::string &s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void bind_blob(int i, const void *p, std::size_t n) {
    sqlite3_bind_blob(stmt_, i, p, static_cast<int>(n), SQLITE_STATIC);
  }
  std::string text(int i) const {
    const unsigned char *p = sqlite3_column_text(stmt_, i);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char *>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  sqlite3_stmt *stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Why a write to the gallery at path (or its log) may have failed for want
// of room: the file size limit of the process, or a full file system.
// Empty when there seems to be room.
std::string lack_of_room(const std::string &path) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    struct stat st;
    for (const char *suffix : {"", "-wal"}) {
      const std::string file = path + suffix;
      // Room for less than one more record counts as none.
      if (::stat(file.c_str(), &st) == 0 &&
          static_cast<rlim_t>(st.st_size) + 2 * kRecordSize > limit.rlim_cur)
        return "no space left under the file size limit of the process (" +
               std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) + " bytes)";
    }
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs fs;
  if (::statvfs(dir.c_str(), &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 4 * kRecordSize)
    return "no space left on the device";
  return {};
}

// The status and message of a failed SQLite call on the gallery at path.
std::int32_t sql_error(sqlite3 *conn, int rc, const std::string &path, const std::string &what) {
  const int sys = conn != nullptr ? sqlite3_system_errno(conn) : 0;
  const std::string prefix = path + ": " + what + ": ";
  const std::string sys_text = sys != 0 ? std::string(" (") + std::strerror(sys) + ")" : "";
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return fail(FV_NO_SPACE, prefix + "no space left on the device" + sys_text);
    case SQLITE_IOERR: {
      if (sys == ENOSPC || sys == EDQUOT || sys == EFBIG)
        return fail(FV_NO_SPACE, prefix + "no space left" + sys_text);
      // SQLite does not always keep the errno of a failed write: look at
      // the room the file had.
      const std::string full = lack_of_room(path);
      if (!full.empty()) return fail(FV_NO_SPACE, prefix + full);
      return fail(FV_IO_ERROR, prefix + "input/output error" + sys_text);
    }
    case SQLITE_READONLY:
      return fail(FV_READ_ONLY, prefix + "the gallery is read-only" + sys_text);
    case SQLITE_CORRUPT:
      return fail(FV_CORRUPT_DATA, prefix + "the file is damaged (" + sqlite3_errstr(rc) + ")");
    case SQLITE_NOTADB:
      return fail(FV_NOT_GALLERY, prefix + "not a gallery (not an SQLite database)");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return fail(FV_BUSY, prefix + "locked by another writer");
    case SQLITE_NOMEM:
      return fail(FV_OUT_OF_MEMORY, prefix + "out of memory");
    case SQLITE_CANTOPEN:
      if (sys == ENOENT) return fail(FV_NOT_FOUND, prefix + "no such file");
      return fail(FV_IO_ERROR, prefix + "cannot open the file" + sys_text);
    default:
      return fail(
          FV_IO_ERROR,
          prefix + (conn != nullptr ? sqlite3_errmsg(conn) : sqlite3_errstr(rc)) + sys_text);
  }
}

std::int32_t exec(fvg_db &db, const char *sql, const char *what) {
  const int rc = sqlite3_exec(db.conn, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? FV_OK : sql_error(db.conn, rc, db.path, what);
}

// A write (IMMEDIATE) or read transaction, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(fvg_db &db) : db_(db) {}
  ~Transaction() {
    if (open_ && sqlite3_get_autocommit(db_.conn) == 0)
      sqlite3_exec(db_.conn, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  std::int32_t begin(bool write, const char *what) {
    const std::int32_t code = exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", what);
    open_ = code == FV_OK;
    return code;
  }
  std::int32_t commit(const char *what) {
    const int rc = sqlite3_exec(db_.conn, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      open_ = false;
      return FV_OK;
    }
    return sql_error(db_.conn, rc, db_.path, what);
  }

 private:
  fvg_db &db_;
  bool open_ = false;
};

// Connection settings that every handle gets before it reads anything.
std::int32_t configure(fvg_db &db) {
  sqlite3_extended_result_codes(db.conn, 1);
  sqlite3_busy_timeout(db.conn, db.busy_timeout_ms);
  // A gallery file may come from anywhere: no schema code runs, and the
  // schema cannot be written behind SQLite's back.
  sqlite3_db_config(db.conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.conn, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.conn, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db.conn, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  return exec(db,
              "PRAGMA synchronous = FULL; PRAGMA secure_delete = ON; "
              "PRAGMA cell_size_check = ON; PRAGMA temp_store = MEMORY",
              "cannot set up the connection");
}

std::int32_t need_key(const fvg_db &db) {
  if (db.encrypted && db.key == nullptr)
    return fail(FV_KEY_REQUIRED, db.path +
                                     ": the gallery is encrypted: its key file is needed "
                                     "to read or write records");
  return FV_OK;
}

std::int32_t need_writable(const fvg_db &db) {
  if (db.read_only) return fail(FV_READ_ONLY, db.path + ": opened read-only");
  return FV_OK;
}

std::int32_t check_name(const char *name, const char *what) {
  const std::string fault = name_fault(name);
  if (fault.empty()) return FV_OK;
  return fail(FV_INVALID_ARGUMENT, std::string(what) + ": " + fault);
}

// A name that looks a finger up (to remove, rename or read it): any name
// the gallery may hold, or the escaped form in which a name that breaks the
// rules is listed.
std::int32_t check_lookup_name(const char *name, const char *what) {
  if (name == nullptr) return fail(FV_INVALID_ARGUMENT, std::string(what) + ": no name given");
  const std::size_t n = std::strlen(name);
  if (n == 0) return fail(FV_INVALID_ARGUMENT, std::string(what) + ": the name is empty");
  if (n >= kDisplayNameSize)
    return fail(FV_INVALID_ARGUMENT,
                std::string(what) + ": the name is longer than any stored name");
  return FV_OK;
}

std::string row_label(std::int64_t id, const std::string &name) {
  return "finger " + quoted(name) + " (row " + std::to_string(id) + ")";
}

// A row as read from the fingers table, with the columns of the checks.
struct Row {
  std::int64_t id = 0;
  std::string name;
  bool name_is_text = false;
  int key_id_type = SQLITE_NULL;
  std::string key_id;
  const std::uint8_t *nonce = nullptr;
  int nonce_type = SQLITE_NULL;
  std::size_t nonce_size = 0;
  const std::uint8_t *digest = nullptr;
  int digest_type = SQLITE_NULL;
  std::size_t digest_size = 0;
  const std::uint8_t *record = nullptr;
  int record_type = SQLITE_NULL;
  std::size_t record_size = 0;
};

// Columns: id, name, key_id, nonce, digest, record (in that order).
constexpr char kRowColumns[] = "id, name, key_id, nonce, digest, record";

Row read_row(const Statement &s) {
  sqlite3_stmt *st = s.get();
  Row r;
  r.id = sqlite3_column_int64(st, 0);
  r.name_is_text = sqlite3_column_type(st, 1) == SQLITE_TEXT;
  r.name = s.text(1);
  r.key_id_type = sqlite3_column_type(st, 2);
  r.key_id = s.text(2);
  const auto blob = [st](int i, const std::uint8_t **p, int *type, std::size_t *n) {
    *type = sqlite3_column_type(st, i);
    *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(st, i));
    *n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
  };
  blob(3, &r.nonce, &r.nonce_type, &r.nonce_size);
  blob(4, &r.digest, &r.digest_type, &r.digest_size);
  blob(5, &r.record, &r.record_type, &r.record_size);
  return r;
}

// Checks a stored row and writes its record, in clear of the sealing and as
// the library wrote it, to out (17328 bytes).  Empty when the row is sound,
// else what is wrong with it.
std::string check_row(const fvg_db &db, const Row &r, std::uint8_t *out) {
  if (!r.name_is_text || !stored_name_fault(r.name).empty())
    return "the name is not a valid finger name";
  if (r.record_type != SQLITE_BLOB) return "the record is missing";
  if (!db.encrypted) {
    if (r.key_id_type != SQLITE_NULL || r.nonce_type != SQLITE_NULL)
      return "a sealed row in a plain gallery";
    if (r.record_size != kRecordSize)
      return "the record holds " + std::to_string(r.record_size) + " bytes, not 17328";
    if (r.digest_type != SQLITE_BLOB || r.digest_size != kDigestSize)
      return "the row digest is missing";
    std::uint8_t digest[kDigestSize];
    row_digest(r.name, r.record, digest);
    if (std::memcmp(digest, r.digest, kDigestSize) != 0)
      return "the row digest does not match its name and record";
    std::memcpy(out, r.record, kRecordSize);
  } else {
    if (r.key_id_type != SQLITE_TEXT) return "a plain row in an encrypted gallery";
    if (r.key_id != db.key_id) return "sealed with another key (key id " + r.key_id + ")";
    if (r.nonce_type != SQLITE_BLOB || r.nonce_size != kNonceSize) return "the nonce is missing";
    if (!open_sealed(*db.key, r.record, r.record_size, r.nonce, r.name, out))
      return "the sealed record fails authentication (tampered with, moved from another name, "
             "or sealed with another key)";
  }
  std::string why;
  if (!check_record(out, &why)) return why;
  return {};
}

std::int32_t row_error(const fvg_db &db, const Row &r, const std::string &why) {
  return fail(FV_CORRUPT_DATA, db.path + ": " + row_label(r.id, r.name) + ": " + why);
}

// Reads the whole meta table and validates it against this library.
std::int32_t read_meta(fvg_db &db) {
  Statement s(db.conn, "SELECT key, value FROM meta");
  if (s.prepared() != SQLITE_OK)
    return sql_error(db.conn, s.prepared(), db.path, "cannot read the metadata");
  std::string format, size, encryption, key_id, created, library;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    const std::string key = s.text(0), value = s.text(1);
    if (key == "format_version")
      format = value;
    else if (key == "record_size")
      size = value;
    else if (key == "encryption")
      encryption = value;
    else if (key == "key_id")
      key_id = value;
    else if (key == "created_at")
      created = value;
    else if (key == "library_version")
      library = value;
  }
  if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, "cannot read the metadata");
  if (format != std::to_string(db.format))
    return fail(format.empty() ? FV_CORRUPT_DATA : FV_UNSUPPORTED_FORMAT,
                db.path + ": gallery format " + (format.empty() ? "missing" : format) +
                    " in the metadata, " + std::to_string(db.format) + " in the file header");
  if (size != std::to_string(kRecordSize))
    return fail(FV_UNSUPPORTED_FORMAT, db.path + ": records of " +
                                           (size.empty() ? "unknown" : size) +
                                           " bytes; this library uses 17328");
  if (encryption == "none" && key_id.empty()) {
    db.encrypted = false;
  } else if (encryption == kCipher && key_id.size() == 32 &&
             key_id.find_first_not_of("0123456789abcdef") == std::string::npos) {
    db.encrypted = true;
    db.key_id = key_id;
  } else {
    return fail(FV_CORRUPT_DATA, db.path + ": the metadata names no valid encryption");
  }
  db.created_at = std::strtoll(created.c_str(), nullptr, 10);
  db.library_version = library;
  return FV_OK;
}

// The schema rows (type, name, table, sql) of a connection, in name order.
std::int32_t schema_of(sqlite3 *conn, const std::string &path, std::vector<std::string> *rows) {
  Statement s(conn,
              "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
              "ORDER BY name");
  if (s.prepared() != SQLITE_OK)
    return sql_error(conn, s.prepared(), path, "cannot read the schema");
  int rc;
  while ((rc = s.step()) == SQLITE_ROW)
    rows->push_back(s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.text(3));
  return rc == SQLITE_DONE ? FV_OK : sql_error(conn, rc, path, "cannot read the schema");
}

// The file's schema must be exactly the one this library creates for its
// format, which an empty in-memory database built from the same statements
// shows.
std::int32_t check_schema_of(const fvg_db &db, sqlite3 *conn) {
  std::vector<std::string> have, want;
  if (const std::int32_t code = schema_of(conn, db.path, &have)) return code;
  sqlite3 *mem = nullptr;
  int rc = sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr);
  for (const char *sql : schema_statements(db.format))
    if (rc == SQLITE_OK) rc = sqlite3_exec(mem, sql, nullptr, nullptr, nullptr);
  std::int32_t code = rc == SQLITE_OK ? schema_of(mem, db.path, &want)
                                      : sql_error(mem, rc, db.path, "cannot build the schema");
  sqlite3_close(mem);
  if (code != FV_OK) return code;
  if (have != want)
    return fail(FV_CORRUPT_DATA, db.path +
                                     ": the tables differ from those of a gallery (the schema "
                                     "was changed outside this library)");
  return FV_OK;
}

std::int32_t check_schema(fvg_db &db) { return check_schema_of(db, db.conn); }

// First bytes of the file: an SQLite header, or a hint of what it is.
std::int32_t check_file(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return fail(FV_NOT_FOUND, path + ": no such gallery");
    return file_error(path, errno);
  }
  if (!S_ISREG(st.st_mode)) return fail(FV_NOT_GALLERY, path + ": not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(FV_IO_ERROR, path + ": cannot read: " + std::strerror(errno));
  unsigned char head[16] = {};
  in.read(reinterpret_cast<char *>(head), sizeof head);
  if (st.st_size == 0)
    return fail(FV_NOT_GALLERY, path +
                                    ": an empty file, not a gallery (an interrupted creation "
                                    "by an earlier version leaves one: remove it)");
  if (std::memcmp(head, "SQLite format 3", 16) == 0) return FV_OK;
  if (st.st_size % kRecordSize == 0 && head[0] == 0xFE && head[1] == 0xFE)
    return fail(FV_NOT_GALLERY,
                path + ": not a gallery database; it looks like " +
                    std::to_string(static_cast<long long>(st.st_size / kRecordSize)) +
                    " plain enrolment records end to end (import them into a gallery)");
  return fail(FV_NOT_GALLERY, path + ": not a gallery (not an SQLite database)");
}

std::int32_t use_key(fvg_db &db, const char *key_file) {
  // libsodium starts in any case: it chooses its fastest hash for the
  // digests of plain rows then.
  if (!crypto_ready()) return fail(FV_IO_ERROR, "libsodium cannot start");
  if (key_file == nullptr) return FV_OK;
  auto key = std::make_unique<Key>();
  if (const std::int32_t code = read_key_file(key_file, key.get())) return code;
  db.key = std::move(key);
  return FV_OK;
}

std::int32_t pragma_int(fvg_db &db, const char *sql, std::int64_t *value) {
  Statement s(db.conn, sql);
  int rc = s.prepared();
  if (rc == SQLITE_OK) rc = s.step();
  if (rc != SQLITE_ROW) return sql_error(db.conn, rc, db.path, "cannot read the file header");
  *value = sqlite3_column_int64(s.get(), 0);
  return FV_OK;
}

void remove_companions(const std::string &path) {
  for (const char *suffix : {"-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// The path SQLite is given for a gallery file: never a URI (this SQLite
// reads "file:..." as one, query parameters included) and never
// ":memory:".
std::string sqlite_path(const std::string &path) {
  return !path.empty() && path[0] == '/' ? path : "./" + path;
}

// The file a gallery path names, symbolic links followed: SQLite names the
// log and shared-memory files after it.
std::string resolved(const std::string &path) {
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// A URI that opens the file at the absolute path read only and immutable
// (without log or shared memory), every byte but letters, digits and
// "-._~/" percent-encoded so that nothing in the path is read as a query.
std::string immutable_uri(const std::string &absolute) {
  std::string uri = "file:";
  for (const unsigned char c : absolute) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~/", c) != nullptr;
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri + "?mode=ro&immutable=1";
}

// True when a log file holds no frame: missing, shorter than its header, or
// without the header's magic number (an emptied log, or its reserve).
bool log_holds_nothing(const std::string &wal) {
  const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  unsigned char head[4] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (n < static_cast<ssize_t>(sizeof head)) return true;
  const std::uint32_t magic = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                              (std::uint32_t{head[2]} << 8) | head[3];
  return (magic & 0xFFFFFFFEu) != 0x377F0682u;
}

// True when this user may create files beside path (false in a read-only
// directory or on a read-only file system).
bool directory_writable(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The log and shared-memory files beside a gallery, when they exist, must be
// regular files (never a link, which SQLite would write through) that this
// user can read, and write for a writer: otherwise SQLite says only "the
// gallery is read-only" or "permission denied" without naming them.
std::int32_t check_companions(const std::string &base, bool write) {
  for (const char *suffix : {"-wal", "-shm"}) {
    const std::string file = base + suffix;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode))
      return fail(FV_IO_ERROR, file + ": not a regular file (a gallery's " +
                                   (suffix[1] == 'w' ? "log" : "shared-memory file") +
                                   " must be one): refusing to use the gallery");
    if (::faccessat(AT_FDCWD, file.c_str(), R_OK | (write ? W_OK : 0), AT_EACCESS) == 0) continue;
    const int error = errno;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string owner = "owned by user id " + std::to_string(st.st_uid) + ", mode " + mode;
    if (error == EROFS)
      return fail(FV_READ_ONLY,
                  file + ": on a read-only file system: the gallery cannot be changed");
    if (write)
      return fail(FV_READ_ONLY, file + ": " + owner +
                                    ": this user cannot write it, so the gallery cannot be "
                                    "changed (its owner can)");
    return fail(FV_IO_ERROR, file + ": " + owner +
                                 ": this user cannot read it, so the gallery cannot be read (its "
                                 "owner can)");
  }
  return FV_OK;
}

// Sets room aside in an emptied log (kLogReserve bytes, within the file size
// limit of the process): allocated, never written, so it holds zeros.
void reserve_log(sqlite3 *conn) {
  const char *wal = sqlite3_filename_wal(sqlite3_db_filename(conn, "main"));
  if (wal == nullptr || *wal == '\0') return;
  off_t room = kLogReserve;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(room))
    room = static_cast<off_t>(limit.rlim_cur);
  const int fd = ::open(wal, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < room)
    ::posix_fallocate(fd, 0, room);  // a full disk leaves it without reserve
  ::close(fd);
}

std::int32_t not_found(const fvg_db &db, const char *name) {
  return fail(FV_NOT_FOUND, db.path + ": no finger named " + quoted(name));
}

// The row id of the finger `name`: the row of that name, else the one whose
// name breaks the rules and is listed as `name` (such a row can be named
// only so).  FV_NOT_FOUND when there is none.
std::int32_t find_id(fvg_db &db, const char *name, const std::string &what, std::int64_t *id) {
  *id = 0;
  int rc;
  {
    Statement s(db.conn, "SELECT id FROM fingers WHERE name = ?");
    rc = s.prepared();
    if (rc == SQLITE_OK) {
      s.bind_text(1, name);
      rc = s.step();
    }
    if (rc == SQLITE_ROW) {
      *id = sqlite3_column_int64(s.get(), 0);
      return FV_OK;
    }
    if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, what);
  }
  Statement s(db.conn, "SELECT id, name FROM fingers ORDER BY id");
  if (s.prepared() != SQLITE_OK) return sql_error(db.conn, s.prepared(), db.path, what);
  while ((rc = s.step()) == SQLITE_ROW) {
    const std::string stored = s.text(1);
    const std::string shown = display_name(stored);
    if (shown != stored && shown == name) {
      *id = sqlite3_column_int64(s.get(), 0);
      return FV_OK;
    }
  }
  return rc == SQLITE_DONE ? not_found(db, name) : sql_error(db.conn, rc, db.path, what);
}

// FV_NO_SPACE when the file system lacks room for count records, in the log
// and then in the file, beside the room set aside in the log: that room is
// for removals, so that a full disk never keeps a finger from being revoked.
std::int32_t room_for(const fvg_db &db, std::int32_t count) {
  struct statvfs fs;
  const std::string base = resolved(db.path);
  const std::size_t slash = base.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : base.substr(0, slash);
  if (::statvfs(dir.c_str(), &fs) != 0) return FV_OK;  // told by the write, if it fails
  const auto free_bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  const auto need = 2ull * static_cast<unsigned long long>(count) * (kRecordSize + 4096);
  if (free_bytes >= need) return FV_OK;
  return fail(FV_NO_SPACE, db.path + ": cannot enrol: no space left on the device for " +
                               std::to_string(count) + " record(s) (" +
                               std::to_string(free_bytes >> 10) +
                               " KiB free; the room kept for removals is not used)");
}

// Runs sql, whose one parameter is an integer, to its end.
std::int32_t run_with(fvg_db &db, const char *sql, std::int64_t value, const std::string &what) {
  Statement s(db.conn, sql);
  int rc = s.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.get(), 1, value);
    rc = s.step();
  }
  return rc == SQLITE_DONE ? FV_OK : sql_error(db.conn, rc, db.path, what);
}

// Appends row id to the change log (format 2).
std::int32_t log_change(fvg_db &db, std::int64_t id, const std::string &what) {
  return run_with(db, "INSERT INTO changes (id) VALUES (?)", id, what);
}

// Drops the log entries more than kLogKeep behind the newest (format 2).
std::int32_t prune_log(fvg_db &db, const std::string &what) {
  if (db.format < 2) return FV_OK;
  return run_with(db, "DELETE FROM changes WHERE seq <= (SELECT max(seq) FROM changes) - ?",
                  kLogKeep, what);
}

// Writes the index row of finger id (format 2): template 1's SmallFeature
// of record, bound to the row by row_digest (plain) or row_nonce (sealed),
// and logs the change.
std::int32_t write_coarse(fvg_db &db, std::int64_t id, const std::uint8_t *record,
                          const std::uint8_t *row_digest, const std::uint8_t *row_nonce,
                          const std::string &what) {
  if (db.format < 2) return FV_OK;
  const std::uint8_t *plane = record + kPlaneOffset;
  std::uint8_t digest[kDigestSize], nonce[kNonceSize], sealed[kSealedPlaneSize];
  Statement s(db.conn,
              "INSERT OR REPLACE INTO coarse (id, nonce, digest, plane) VALUES (?, ?, ?, ?)");
  int rc = s.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.get(), 1, id);
    if (db.encrypted) {
      seal_plane(*db.key, plane, row_nonce, nonce, sealed);
      s.bind_blob(2, nonce, sizeof nonce);
      s.bind_blob(4, sealed, sizeof sealed);
    } else {
      plane_digest(plane, row_digest, digest);
      s.bind_blob(3, digest, sizeof digest);
      s.bind_blob(4, plane, kPlaneSize);
    }
    rc = s.step();
  }
  if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, what);
  return log_change(db, id, what);
}

// Inserts one finger: sealed under the gallery's key, or plain with its
// digest, with its index row.
std::int32_t insert(fvg_db &db, Statement &s, const std::string &name, const std::uint8_t *record,
                    std::int64_t now) {
  std::vector<std::uint8_t> sealed;
  std::uint8_t nonce[kNonceSize], digest[kDigestSize];
  sqlite3_reset(s.get());
  sqlite3_clear_bindings(s.get());
  s.bind_text(1, name);
  sqlite3_bind_int64(s.get(), 2, now);
  if (db.encrypted) {
    sealed.resize(sealed_size(name.size()));
    seal(*db.key, record, name, nonce, sealed.data());
    s.bind_text(3, db.key_id);
    s.bind_blob(4, nonce, sizeof nonce);
    s.bind_blob(6, sealed.data(), sealed.size());
  } else {
    row_digest(name, record, digest);
    s.bind_blob(5, digest, sizeof digest);
    s.bind_blob(6, record, kRecordSize);
  }
  const int rc = s.step();
  if (rc == SQLITE_CONSTRAINT_UNIQUE)
    return fail(FV_EXISTS, db.path + ": a finger named " + quoted(name) + " is enrolled already");
  if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, "cannot enrol " + quoted(name));
  return write_coarse(db, sqlite3_last_insert_rowid(db.conn), record, digest, nonce,
                      "cannot enrol " + quoted(name));
}

// Steps s, whose one parameter is a row id, to the row of that id.
std::int32_t step_row(fvg_db &db, Statement &s, std::int64_t id, const std::string &what) {
  int rc = s.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.get(), 1, id);
    rc = s.step();
  }
  if (rc == SQLITE_ROW) return FV_OK;
  if (rc == SQLITE_DONE)
    return fail(FV_NOT_FOUND, db.path + ": row " + std::to_string(id) + " went away");
  return sql_error(db.conn, rc, db.path, what);
}

}  // namespace

std::int32_t fold_log(fvg_db &db, bool wait) {
  if (db.conn == nullptr || db.read_only || !db.opened) return FV_OK;
  if (!wait) sqlite3_busy_timeout(db.conn, 0);
  const int rc =
      sqlite3_wal_checkpoint_v2(db.conn, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (!wait) sqlite3_busy_timeout(db.conn, db.busy_timeout_ms);
  if (rc == SQLITE_OK) {
    reserve_log(db.conn);
    return FV_OK;
  }
  const bool busy = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
  if (!wait) return busy ? FV_BUSY : FV_IO_ERROR;
  if (busy)
    return fail(FV_BUSY, db.path +
                             ": another handle is in the middle of reading the gallery, so its "
                             "log cannot be folded in and emptied yet: records removed or "
                             "replaced since it began may remain in the file and its -wal "
                             "until that read ends and the log is folded in (by the next "
                             "removal, rename or batch, a checkpoint, or a writer that "
                             "opens or closes the gallery)");
  return sql_error(db.conn, rc, db.path, "cannot fold the log into the gallery");
}

namespace {

// Builds the empty gallery at path (a new, empty file of ours) and closes
// it, leaving neither log nor shared-memory file.
std::int32_t build(fvg_db &db, const std::string &path) {
  std::int32_t code = FV_OK;
  const int rc = sqlite3_open_v2(sqlite_path(path).c_str(), &db.conn,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) code = sql_error(db.conn, rc, path, "cannot open the new gallery");
  if (code == FV_OK) code = configure(db);
  if (code == FV_OK)
    code = exec(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL",
                "cannot set up the new gallery");
  if (code == FV_OK) {
    db.encrypted = db.key != nullptr;
    db.key_id = db.encrypted ? db.key->id() : "";
    db.created_at = static_cast<std::int64_t>(std::time(nullptr));
    db.library_version = std::to_string(FV_VERSION_MAJOR) + "." + std::to_string(FV_VERSION_MINOR) +
                         "." + std::to_string(FV_VERSION_PATCH);
    Transaction t(db);
    code = t.begin(true, "cannot create the gallery");
    db.format = FVG_FORMAT_VERSION;
    for (const char *sql : schema_statements(db.format))
      if (code == FV_OK) code = exec(db, sql, "cannot create the tables");
    const std::pair<const char *, std::string> meta[] = {
        {"format_version", std::to_string(FVG_FORMAT_VERSION)},
        {"record_size", std::to_string(kRecordSize)},
        {"library_version", db.library_version},
        {"created_at", std::to_string(db.created_at)},
        {"encryption", db.encrypted ? kCipher : "none"},
        {"key_id", db.key_id},
    };
    Statement s(db.conn, "INSERT INTO meta (key, value) VALUES (?, ?)");
    for (const auto &m : meta) {
      if (code != FV_OK) break;
      sqlite3_reset(s.get());
      sqlite3_bind_text(s.get(), 1, m.first, -1, SQLITE_STATIC);
      s.bind_text(2, m.second);
      const int step = s.step();
      if (step != SQLITE_DONE) code = sql_error(db.conn, step, path, "cannot write the metadata");
    }
    const std::string ids = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(FVG_FORMAT_VERSION);
    if (code == FV_OK) code = exec(db, ids.c_str(), "cannot write the file header");
    if (code == FV_OK) code = t.commit("cannot create the gallery");
  }
  // The only handle closes: the log is folded in and removed.
  const int closed = sqlite3_close(db.conn);
  db.conn = nullptr;
  if (code == FV_OK && closed != SQLITE_OK)
    code = fail(FV_IO_ERROR, path + ": cannot close the new gallery");
  return code;
}

}  // namespace

namespace {

// Format 1 to 2 in one transaction: the new tables, and the index row of
// every sound row (a damaged row gets none: it stays damaged, and is named
// wherever it is read).
std::int32_t upgrade(fvg_db &db) {
  const std::string what = "cannot add the index rows (format 2)";
  Transaction t(db);
  if (const std::int32_t code = t.begin(true, what.c_str())) return code;
  std::int64_t version = 0;
  if (const std::int32_t code = pragma_int(db, "PRAGMA user_version", &version)) return code;
  if (version >= 2) return t.commit(what.c_str());  // another writer was first
  for (const char *sql : kSchemaV2)
    if (const std::int32_t code = exec(db, sql, what.c_str())) return code;
  db.format = 2;
  {
    Statement s(db.conn, (std::string("SELECT ") + kRowColumns + " FROM fingers").c_str());
    if (s.prepared() != SQLITE_OK) return sql_error(db.conn, s.prepared(), db.path, what);
    std::uint8_t record[kRecordSize];
    int rc;
    std::int32_t code = FV_OK;
    while (code == FV_OK && (rc = s.step()) == SQLITE_ROW) {
      const Row r = read_row(s);
      if (!check_row(db, r, record).empty()) continue;
      code = write_coarse(db, r.id, record, r.digest, r.nonce, what);
    }
    wipe(record, sizeof record);
    if (code != FV_OK) return code;
    if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, what);
  }
  if (const std::int32_t code = prune_log(db, what)) return code;
  if (const std::int32_t code = exec(db,
                                     "UPDATE meta SET value = '2' WHERE key = 'format_version'; "
                                     "PRAGMA user_version = 2",
                                     what.c_str()))
    return code;
  if (const std::int32_t code = t.commit(what.c_str())) {
    db.format = 1;
    return code;
  }
  fold_log(db, false);
  return FV_OK;
}

}  // namespace

std::int32_t create(const std::string &path, const char *key_file, std::unique_ptr<fvg_db> *out) {
  fvg_db db;
  db.path = path;
  if (const std::int32_t code = use_key(db, key_file)) return code;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return fail(FV_EXISTS, path +
                                 " is a symbolic link: a new gallery is created under a name of "
                                 "its own, not through a link (name the link's target)");
    return fail(FV_EXISTS, path + " exists already");
  }
  for (const char *suffix : {"-wal", "-shm"})
    if (path_exists(path + suffix))
      return fail(FV_EXISTS, path + suffix + " exists: a leftover of another database");
  if (const std::int32_t code = check_name_length(path, 4)) return code;
  // The gallery is made whole under a temporary name beside it and then
  // linked into place, so that an interruption never leaves a half-made
  // gallery under its name and two creators cannot both succeed.
  std::string temp;
  std::int32_t code = create_private_temporary(path, &temp);
  if (code != FV_OK) return code;
  code = build(db, temp);
  if (code == FV_OK) code = publish(temp, path);
  const std::string message = last_error();
  ::unlink(temp.c_str());
  remove_companions(temp);
  if (code != FV_OK) return fail(code, message);
  return open(path, FVG_OPEN_READWRITE, key_file, out);
}

std::int32_t open(const std::string &path, std::uint32_t flags, const char *key_file,
                  std::unique_ptr<fvg_db> *out) {
  if ((flags & ~FVG_OPEN_READONLY) != 0) return fail(FV_INVALID_ARGUMENT, "unknown open flags");
  auto db = std::make_unique<fvg_db>();
  db->path = path;
  db->read_only = (flags & FVG_OPEN_READONLY) != 0;
  if (const std::int32_t code = check_file(path)) return code;
  const std::string base = resolved(path);
  if (const std::int32_t code = check_companions(base, !db->read_only)) return code;
  if (!db->read_only) {
    // Told here, before SQLite turns them into "no such file" or a handle
    // that fails at its first change.
    if (::faccessat(AT_FDCWD, base.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
      return fail(FV_READ_ONLY,
                  path + ": the file is read-only" +
                      (errno == EROFS ? std::string(" (a read-only file system)") : std::string()) +
                      " (open it read-only to read it)");
    if (!directory_writable(base) && !(path_exists(base + "-wal") && path_exists(base + "-shm")))
      return fail(FV_READ_ONLY, path +
                                    ": its directory is read-only, and a writer needs to create "
                                    "the gallery's -wal and -shm files there (open it read-only "
                                    "to read it)");
  }
  if (const std::int32_t code = use_key(*db, key_file)) return code;
  int mode = db->read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  std::string name = sqlite_path(path);
  // Where no log or shared-memory file can be made (a read-only directory or
  // file system) and the log holds nothing, the file alone is the gallery:
  // read as it is.
  if (db->read_only && !path_exists(base + "-shm") && !directory_writable(base)) {
    if (!log_holds_nothing(base + "-wal"))
      return fail(FV_IO_ERROR, path + ": its log " + base +
                                   "-wal holds changes, which can be read only with " + base +
                                   "-shm beside it, and this user cannot create that file there "
                                   "(a read-only directory or file system): the gallery's owner "
                                   "can fold the log in by opening it once for writing");
    name = immutable_uri(base[0] == '/' ? base : resolved(".") + "/" + base);
    mode |= SQLITE_OPEN_URI;
  }
  const int rc = sqlite3_open_v2(name.c_str(), &db->conn, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return sql_error(db->conn, rc, path, "cannot open");
  // While the file is first read, a plain SQL error means that SQLite does
  // not understand its header or schema: a damaged file.
  const auto damaged = [&](std::int32_t code) {
    if (code == FV_IO_ERROR && (sqlite3_errcode(db->conn) & 0xFF) == SQLITE_ERROR)
      return fail(FV_CORRUPT_DATA,
                  path + ": the file is damaged (" + sqlite3_errmsg(db->conn) + ")");
    return code;
  };
  if (const std::int32_t code = damaged(configure(*db))) return code;
  std::int64_t application_id = 0, user_version = 0;
  if (const std::int32_t code = damaged(pragma_int(*db, "PRAGMA application_id", &application_id)))
    return code;
  if (application_id != kApplicationId)
    return fail(FV_NOT_GALLERY, path + ": an SQLite database, but not a gallery");
  if (const std::int32_t code = damaged(pragma_int(*db, "PRAGMA user_version", &user_version)))
    return code;
  if (user_version < 1 || user_version > FVG_FORMAT_VERSION)
    return fail(FV_UNSUPPORTED_FORMAT, path + ": gallery format " + std::to_string(user_version) +
                                           "; this library reads formats 1 to " +
                                           std::to_string(FVG_FORMAT_VERSION));
  db->format = static_cast<int>(user_version);
  if (const std::int32_t code = damaged(check_schema(*db))) return code;
  if (const std::int32_t code = damaged(read_meta(*db))) return code;
  if (db->key != nullptr) {
    if (!db->encrypted)
      return fail(FV_WRONG_KEY, path + ": the gallery is not encrypted, but a key was given");
    if (db->key->id() != db->key_id)
      return fail(FV_WRONG_KEY,
                  path + ": the key file " + key_file + " holds another key than the gallery's");
  }
  if (!db->read_only) {
    if (sqlite3_db_readonly(db->conn, "main") == 1)
      return fail(FV_READ_ONLY, path + ": the file is read-only (open it read-only to read it)");
    Statement s(db->conn, "PRAGMA journal_mode = WAL");
    int step = s.prepared() == SQLITE_OK ? s.step() : s.prepared();
    if (step != SQLITE_ROW)
      return sql_error(db->conn, step, path, "cannot use its write-ahead log");
    if (s.text(0) != "wal") return fail(FV_IO_ERROR, path + ": cannot use its write-ahead log");
    // The log stays when the last handle closes, holding its reserve only.
    int persist = 1;
    sqlite3_file_control(db->conn, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    db->opened = true;
    // Whatever an interrupted writer left in the log (the records of an
    // import that never committed) goes now.
    fold_log(*db, false);
  }
  // A gallery of format 1 gets the index rows of format 2, once, by a
  // writer that can read its records.
  if (!db->read_only && db->format < 2 && (!db->encrypted || db->key != nullptr))
    if (const std::int32_t code = upgrade(*db)) return code;
  db->sqlite_name = name;
  db->sqlite_mode = mode;
  db->opened = true;
  *out = std::move(db);
  return FV_OK;
}

std::int32_t info(fvg_db &db, fvg_info *out) {
  std::int64_t fingers = 0;
  if (const std::int32_t code = pragma_int(db, "SELECT count(*) FROM fingers", &fingers))
    return code;
  *out = fvg_info{};
  out->format_version = db.format;
  out->record_size = static_cast<std::int32_t>(kRecordSize);
  out->encrypted = db.encrypted ? 1 : 0;
  out->read_only = db.read_only ? 1 : 0;
  out->fingers = fingers;
  out->created_at = db.created_at;
  std::snprintf(out->library_version, sizeof out->library_version, "%s",
                db.library_version.c_str());
  std::snprintf(out->key_id, sizeof out->key_id, "%s", db.key_id.c_str());
  return FV_OK;
}

std::int32_t add(fvg_db &db, std::int32_t count, const char *const *names,
                 const std::uint8_t *records) {
  if (count < 0 || (count > 0 && (names == nullptr || records == nullptr)))
    return fail(FV_INVALID_ARGUMENT, "no names or records given");
  if (const std::int32_t code = need_writable(db)) return code;
  if (const std::int32_t code = need_key(db)) return code;
  // Everything that can be checked before the transaction is: the names, a
  // name given twice, and every record.
  std::vector<std::string> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (const std::int32_t code = check_name(names[i], "cannot enrol")) return code;
    batch.emplace_back(names[i]);
    std::string why;
    if (!check_record(records + static_cast<std::size_t>(i) * kRecordSize, &why))
      return fail(FV_CORRUPT_TEMPLATE, "cannot enrol " + quoted(batch.back()) + ": " + why);
  }
  std::vector<std::string> sorted = batch;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end())
    return fail(FV_INVALID_ARGUMENT,
                "cannot enrol: the name " + quoted(*twice) + " is given twice");

  if (const std::int32_t code = room_for(db, count)) return code;
  {
    Transaction t(db);
    if (const std::int32_t code = t.begin(true, "cannot enrol")) return code;
    Statement s(db.conn,
                "INSERT INTO fingers (name, enrolled_at, key_id, nonce, digest, record) "
                "VALUES (?, ?, ?, ?, ?, ?)");
    if (s.prepared() != SQLITE_OK) return sql_error(db.conn, s.prepared(), db.path, "cannot enrol");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t code = insert(db, s, batch[static_cast<std::size_t>(i)],
                                       records + static_cast<std::size_t>(i) * kRecordSize, now);
      if (code != FV_OK) return code;
    }
    if (const std::int32_t code = prune_log(db, "cannot enrol")) return code;
    if (const std::int32_t code = t.commit("cannot enrol")) return code;
  }
  // A batch (an import) can fill the log with many records: it is folded in
  // and emptied at once.  One enrolment leaves the log as SQLite keeps it
  // (a removal folds the whole log in later), so that it costs one synced
  // commit, not a fold as well.
  if (count > 1) fold_log(db, false);
  return FV_OK;
}

std::int32_t remove(fvg_db &db, const char *name) {
  if (const std::int32_t code = check_lookup_name(name, "cannot remove")) return code;
  if (const std::int32_t code = need_writable(db)) return code;
  const std::string what = "cannot remove " + quoted(name);
  {
    Transaction t(db);
    if (const std::int32_t code = t.begin(true, what.c_str())) return code;
    std::int64_t id = 0;
    if (const std::int32_t code = find_id(db, name, what, &id)) return code;
    Statement s(db.conn, "DELETE FROM fingers WHERE id = ?");
    int rc = s.prepared();
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(s.get(), 1, id);
      rc = s.step();
    }
    if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, what);
    if (db.format >= 2) {
      if (const std::int32_t code = run_with(db, "DELETE FROM coarse WHERE id = ?", id, what))
        return code;
      if (const std::int32_t code = log_change(db, id, what)) return code;
      if (const std::int32_t code = prune_log(db, what)) return code;
    }
    if (const std::int32_t code = t.commit(what.c_str())) return code;
  }
  // The removed record is overwritten in the log's pages (secure_delete):
  // folding the log in overwrites it in the file and empties the log.
  fold_log(db, false);
  return FV_OK;
}

std::int32_t rename(fvg_db &db, const char *old_name, const char *new_name) {
  if (const std::int32_t code = check_lookup_name(old_name, "cannot rename")) return code;
  if (const std::int32_t code = check_name(new_name, "cannot rename")) return code;
  if (const std::int32_t code = need_writable(db)) return code;
  if (const std::int32_t code = need_key(db)) return code;
  const std::string what = "cannot rename " + quoted(old_name);
  {
    Transaction t(db);
    if (const std::int32_t code = t.begin(true, what.c_str())) return code;
    // The record is checked first: renaming must never give a damaged row a
    // fresh digest or sealing.
    std::vector<std::uint8_t> record(kRecordSize);
    std::int64_t id = 0;
    {
      if (const std::int32_t code = find_id(db, old_name, what, &id)) return code;
      Statement s(db.conn,
                  (std::string("SELECT ") + kRowColumns + " FROM fingers WHERE id = ?").c_str());
      if (const std::int32_t code = step_row(db, s, id, what)) return code;
      const Row r = read_row(s);
      const std::string why = check_row(db, r, record.data());
      if (!why.empty()) return row_error(db, r, why);
    }
    const std::string name = new_name;
    std::vector<std::uint8_t> sealed;
    std::uint8_t nonce[kNonceSize], digest[kDigestSize];
    Statement u(db.conn,
                "UPDATE fingers SET name = ?, nonce = ?, digest = ?, record = ? "
                "WHERE id = ?");
    if (u.prepared() != SQLITE_OK) return sql_error(db.conn, u.prepared(), db.path, what);
    u.bind_text(1, name);
    if (db.encrypted) {
      sealed.resize(sealed_size(name.size()));
      seal(*db.key, record.data(), name, nonce, sealed.data());
      u.bind_blob(2, nonce, sizeof nonce);
      u.bind_blob(4, sealed.data(), sealed.size());
    } else {
      row_digest(name, record.data(), digest);
      u.bind_blob(3, digest, sizeof digest);
      u.bind_blob(4, record.data(), kRecordSize);
    }
    sqlite3_bind_int64(u.get(), 5, id);
    const int rc = u.step();
    std::int32_t code = FV_OK;
    if (rc == SQLITE_CONSTRAINT_UNIQUE)
      code = fail(FV_EXISTS, db.path + ": a finger named " + quoted(name) + " is enrolled already");
    else if (rc != SQLITE_DONE)
      code = sql_error(db.conn, rc, db.path, what);
    // The index row follows the row's new digest or sealing.
    if (code == FV_OK) code = write_coarse(db, id, record.data(), digest, nonce, what);
    if (code == FV_OK) code = prune_log(db, what);
    wipe(record.data(), record.size());
    if (code != FV_OK) return code;
    if (const std::int32_t code2 = t.commit(what.c_str())) return code2;
  }
  // The row's old sealing (under the old name) goes from the log and file.
  fold_log(db, false);
  return FV_OK;
}

std::int32_t get(fvg_db &db, const char *name, std::uint8_t *record, std::int64_t *enrolled_at) {
  if (const std::int32_t code = check_lookup_name(name, "cannot look up")) return code;
  if (const std::int32_t code = need_key(db)) return code;
  const std::string what = "cannot look up " + quoted(name);
  // One read transaction: the row found is the row read.
  Transaction t(db);
  if (const std::int32_t code = t.begin(false, what.c_str())) return code;
  std::int64_t id = 0;
  if (const std::int32_t code = find_id(db, name, what, &id)) return code;
  Statement s(
      db.conn,
      (std::string("SELECT ") + kRowColumns + ", enrolled_at FROM fingers WHERE id = ?").c_str());
  if (const std::int32_t code = step_row(db, s, id, what)) return code;
  const Row r = read_row(s);
  const std::string why = check_row(db, r, record);
  if (!why.empty()) {
    wipe(record, kRecordSize);
    return row_error(db, r, why);
  }
  if (enrolled_at != nullptr) *enrolled_at = sqlite3_column_int64(s.get(), 6);
  sqlite3_reset(s.get());
  return t.commit(what.c_str());
}

std::int32_t list(fvg_db &db, std::vector<Entry> *entries) {
  Statement s(db.conn, "SELECT id, name, enrolled_at, key_id FROM fingers ORDER BY id");
  if (s.prepared() != SQLITE_OK)
    return sql_error(db.conn, s.prepared(), db.path, "cannot list the fingers");
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    // A name that breaks the rules (written outside the library) is listed
    // escaped: it prints as one line, and remove, rename and get take it so.
    std::string name = s.text(1);
    if (!stored_name_fault(name).empty()) name = display_name(name);
    entries->push_back(Entry{sqlite3_column_int64(s.get(), 0), name,
                             sqlite3_column_int64(s.get(), 2), s.text(3),
                             sqlite3_column_type(s.get(), 3) != SQLITE_NULL});
  }
  if (rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, "cannot list the fingers");
  return FV_OK;
}

std::int32_t load(fvg_db &db, std::int64_t first_id, std::int64_t last_id,
                  std::unique_ptr<fvg_records> *out) {
  if (const std::int32_t code = need_key(db)) return code;
  // One read transaction: the count and the rows come from one state.
  Transaction t(db);
  if (const std::int32_t code = t.begin(false, "cannot load")) return code;
  std::int64_t rows = 0;
  {
    Statement c(db.conn, "SELECT count(*) FROM fingers WHERE id BETWEEN ? AND ?");
    int rc = c.prepared();
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(c.get(), 1, first_id);
      sqlite3_bind_int64(c.get(), 2, last_id);
      rc = c.step();
    }
    if (rc != SQLITE_ROW) return sql_error(db.conn, rc, db.path, "cannot load");
    rows = sqlite3_column_int64(c.get(), 0);
  }
  if (rows > std::numeric_limits<std::int32_t>::max() ||
      static_cast<std::uint64_t>(rows) > std::numeric_limits<std::size_t>::max() / kRecordSize)
    return fail(FV_OUT_OF_MEMORY,
                db.path + ": " + std::to_string(rows) + " records are too many to load");
  auto result = std::make_unique<fvg_records>();
  const std::size_t bytes = static_cast<std::size_t>(rows) * kRecordSize;
  if (rows > 0) {
    result->data = private_alloc(bytes, &result->capacity);
    if (result->data == nullptr)
      return fail(FV_OUT_OF_MEMORY, db.path + ": no memory for " + std::to_string(rows) +
                                        " records (" + std::to_string(bytes >> 20) + " MiB)");
  }
  result->names.reserve(static_cast<std::size_t>(rows));
  Statement s(db.conn, (std::string("SELECT ") + kRowColumns +
                        " FROM fingers WHERE id BETWEEN ? AND ? ORDER BY id")
                           .c_str());
  if (s.prepared() != SQLITE_OK) return sql_error(db.conn, s.prepared(), db.path, "cannot load");
  sqlite3_bind_int64(s.get(), 1, first_id);
  sqlite3_bind_int64(s.get(), 2, last_id);
  std::int64_t faults = 0;
  std::string first;
  std::uint8_t scratch[kRecordSize];
  int rc;
  while ((rc = s.step()) == SQLITE_ROW && result->count < rows) {
    const Row r = read_row(s);
    std::uint8_t *slot = faults == 0
                             ? result->data + static_cast<std::size_t>(result->count) * kRecordSize
                             : scratch;
    const std::string why = check_row(db, r, slot);
    if (!why.empty()) {
      if (faults++ == 0) first = row_label(r.id, r.name) + ": " + why;
      continue;
    }
    if (faults == 0) {
      result->names.push_back(r.name);
      ++result->count;
    }
  }
  wipe(scratch, sizeof scratch);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sql_error(db.conn, rc, db.path, "cannot load");
  if (faults > 0)
    return fail(
        FV_CORRUPT_DATA,
        db.path + ": " + first +
            (faults > 1 ? "; " + std::to_string(faults) + " rows fail their checks in all" : ""));
  if (const std::int32_t code = t.commit("cannot load")) return code;
  *out = std::move(result);
  return FV_OK;
}

namespace {

// What is wrong with the index row of a sound finger row r whose record
// is `record`; empty when it is there, bound to the row and holds the
// record's plane.
std::string index_row_fault(const fvg_db &db, const Row &r, const std::uint8_t *record) {
  Statement c(db.conn, "SELECT nonce, digest, plane FROM coarse WHERE id = ?");
  int rc = c.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(c.get(), 1, r.id);
    rc = c.step();
  }
  if (rc == SQLITE_DONE)
    return "its index row is missing (its plane is read from the record at every open)";
  if (rc != SQLITE_ROW) return "its index row cannot be read";
  const auto blob = [&c](int i, std::size_t n) -> const std::uint8_t * {
    if (sqlite3_column_type(c.get(), i) != SQLITE_BLOB ||
        static_cast<std::size_t>(sqlite3_column_bytes(c.get(), i)) != n)
      return nullptr;
    return static_cast<const std::uint8_t *>(sqlite3_column_blob(c.get(), i));
  };
  std::uint8_t plane[kPlaneSize];
  bool bound = false;
  if (!db.encrypted) {
    const std::uint8_t *digest = blob(1, kDigestSize), *stored = blob(2, kPlaneSize);
    if (digest != nullptr && stored != nullptr) {
      std::uint8_t expected[kDigestSize];
      plane_digest(stored, r.digest, expected);
      bound = std::memcmp(expected, digest, kDigestSize) == 0;
      std::memcpy(plane, stored, kPlaneSize);
    }
  } else {
    const std::uint8_t *nonce = blob(0, kNonceSize), *sealed = blob(2, kSealedPlaneSize);
    bound = nonce != nullptr && sealed != nullptr &&
            open_plane(*db.key, sealed, kSealedPlaneSize, nonce, r.nonce, plane);
  }
  const bool same = bound && std::memcmp(plane, record + kPlaneOffset, kPlaneSize) == 0;
  wipe(plane, sizeof plane);
  if (!bound) return "its index row is not bound to the row (changed outside the library)";
  if (!same) return "its index row does not hold the record's plane";
  return {};
}

}  // namespace

std::int32_t check(fvg_db &db, std::vector<Finding> *found) {
  const auto finding = [found](const std::string &message, const Row *row) {
    Finding f;
    f.message = message;
    if (row != nullptr) {
      f.id = row->id;
      f.name = row->name;
      f.has_name = true;
    }
    found->push_back(f);
  };
  {
    Statement s(db.conn, "PRAGMA integrity_check");
    int rc = s.prepared();
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = s.step();
      if (rc == SQLITE_ROW && s.text(0) != "ok") finding("integrity check: " + s.text(0), nullptr);
    }
    if (rc != SQLITE_DONE) {
      const std::int32_t code = sql_error(db.conn, rc, db.path, "cannot check the file");
      if (code != FV_CORRUPT_DATA) return code;
      finding(last_error(), nullptr);
      return FV_CORRUPT_DATA;  // rows cannot be read from a file SQLite refuses
    }
  }
  if (const std::int32_t code = need_key(db)) return code;
  Transaction t(db);
  if (const std::int32_t code = t.begin(false, "cannot check")) return code;
  Statement s(db.conn,
              (std::string("SELECT ") + kRowColumns + " FROM fingers ORDER BY id").c_str());
  if (s.prepared() != SQLITE_OK) return sql_error(db.conn, s.prepared(), db.path, "cannot check");
  std::uint8_t scratch[kRecordSize];
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    const Row r = read_row(s);
    std::string why = check_row(db, r, scratch);
    if (why.empty() && db.format >= 2) why = index_row_fault(db, r, scratch);
    if (!why.empty()) finding(row_label(r.id, r.name) + ": " + why, &r);
  }
  wipe(scratch, sizeof scratch);
  if (rc == SQLITE_DONE && db.format >= 2) {
    Statement o(db.conn, "SELECT id FROM coarse WHERE id NOT IN (SELECT id FROM fingers)");
    while ((rc = o.step()) == SQLITE_ROW)
      finding("index row " + std::to_string(sqlite3_column_int64(o.get(), 0)) +
                  ": no finger of that row id (left by a change outside the library)",
              nullptr);
  }
  if (rc != SQLITE_DONE) {
    const std::int32_t code = sql_error(db.conn, rc, db.path, "cannot check");
    if (code != FV_CORRUPT_DATA) return code;
    finding(last_error(), nullptr);
  }
  if (found->empty()) return FV_OK;
  return fail(
      FV_CORRUPT_DATA,
      db.path + ": " + found->front().message +
          (found->size() > 1 ? "; " + std::to_string(found->size()) + " findings in all" : ""));
}

// ---- the search index's reading ------------------------------------------------

std::int32_t check_schema_on(const fvg_db &db, sqlite3 *conn) { return check_schema_of(db, conn); }

std::int32_t need_key_of(const fvg_db &db) { return need_key(db); }

std::string row_label_of(std::int64_t id, const std::string &name) { return row_label(id, name); }

std::int32_t open_reader(const fvg_db &db, sqlite3 **conn) {
  *conn = nullptr;
  const int mode = (db.sqlite_mode & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
  int rc = sqlite3_open_v2(db.sqlite_name.c_str(), conn, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::int32_t code = sql_error(*conn, rc, db.path, "cannot open a reading connection");
    sqlite3_close(*conn);
    *conn = nullptr;
    return code;
  }
  sqlite3_extended_result_codes(*conn, 1);
  sqlite3_busy_timeout(*conn, db.busy_timeout_ms);
  sqlite3_db_config(*conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(*conn, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(*conn, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(*conn, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  rc = sqlite3_exec(*conn, "PRAGMA cell_size_check = ON; PRAGMA temp_store = MEMORY", nullptr,
                    nullptr, nullptr);
  std::int32_t code =
      rc == SQLITE_OK ? FV_OK : sql_error(*conn, rc, db.path, "cannot set up a connection");
  if (code == FV_OK) code = check_schema_of(db, *conn);
  if (code != FV_OK) {
    sqlite3_close(*conn);
    *conn = nullptr;
  }
  return code;
}

std::int32_t begin_read(const fvg_db &db, sqlite3 *conn) {
  const int rc = sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? FV_OK : sql_error(conn, rc, db.path, "cannot read");
}

void end_read(sqlite3 *conn) {
  if (sqlite3_get_autocommit(conn) == 0) sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
}

std::int32_t read_version(const fvg_db &db, sqlite3 *conn, GalleryVersion *v) {
  const auto one = [&](const char *sql, std::int64_t *out) {
    Statement s(conn, sql);
    int rc = s.prepared();
    if (rc == SQLITE_OK) rc = s.step();
    if (rc != SQLITE_ROW) return sql_error(conn, rc, db.path, "cannot read the gallery's state");
    *out = sqlite3_column_int64(s.get(), 0);
    return static_cast<std::int32_t>(FV_OK);
  };
  if (const std::int32_t code = one("PRAGMA data_version", &v->data_version)) return code;
  if (const std::int32_t code = one("PRAGMA schema_version", &v->schema_version)) return code;
  v->change = 0;
  if (db.format >= 2)
    if (const std::int32_t code = one("SELECT coalesce(max(seq), 0) FROM changes", &v->change))
      return code;
  return FV_OK;
}

std::int32_t changes_after(const fvg_db &db, sqlite3 *conn, std::int64_t seq,
                           std::vector<std::pair<std::int64_t, std::int64_t>> *out) {
  Statement s(conn, "SELECT seq, id FROM changes WHERE seq > ? ORDER BY seq");
  int rc = s.prepared();
  if (rc != SQLITE_OK) return sql_error(conn, rc, db.path, "cannot read the change log");
  sqlite3_bind_int64(s.get(), 1, seq);
  while ((rc = s.step()) == SQLITE_ROW)
    out->emplace_back(sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1));
  return rc == SQLITE_DONE ? FV_OK : sql_error(conn, rc, db.path, "cannot read the change log");
}

namespace {

// The columns of an index entry: the finger's row, then its index row
// (NULLs in a gallery of format 1, which has none).
std::string entry_select(const fvg_db &db, const char *where) {
  if (db.format >= 2)
    return std::string(
               "SELECT f.id, f.name, f.key_id, f.nonce, f.digest, c.nonce, c.digest, c.plane "
               "FROM fingers f LEFT JOIN coarse c ON c.id = f.id WHERE ") +
           where + " ORDER BY f.id";
  return std::string(
             "SELECT f.id, f.name, f.key_id, f.nonce, f.digest, NULL, NULL, NULL FROM fingers f "
             "WHERE ") +
         where + " ORDER BY f.id";
}

// The index entry of the row at s (entry_select's columns): its plane from
// its index row when that is sound and bound to the row, else from its
// record, read and checked in full.  Empty when sound, else what is wrong.
std::string make_entry(const fvg_db &db, sqlite3 *conn, const Statement &s, IndexEntry *e) {
  sqlite3_stmt *st = s.get();
  e->id = sqlite3_column_int64(st, 0);
  e->name = s.text(1);
  if (sqlite3_column_type(st, 1) != SQLITE_TEXT || !stored_name_fault(e->name).empty())
    return "the name is not a valid finger name";
  const auto blob = [st](int i, std::size_t n) -> const std::uint8_t * {
    if (sqlite3_column_type(st, i) != SQLITE_BLOB ||
        static_cast<std::size_t>(sqlite3_column_bytes(st, i)) != n)
      return nullptr;
    return static_cast<const std::uint8_t *>(sqlite3_column_blob(st, i));
  };
  bool bound = false;
  if (!db.encrypted) {
    const std::uint8_t *row_digest = blob(4, kDigestSize);
    if (sqlite3_column_type(st, 2) != SQLITE_NULL || row_digest == nullptr)
      return "the row's digest or sealing does not fit a plain gallery";
    std::memcpy(e->tag, row_digest, kDigestSize);
    const std::uint8_t *digest = blob(6, kDigestSize);
    const std::uint8_t *plane = blob(7, kPlaneSize);
    if (digest != nullptr && plane != nullptr) {
      std::uint8_t expected[kDigestSize];
      plane_digest(plane, row_digest, expected);
      if (std::memcmp(expected, digest, kDigestSize) == 0) {
        std::memcpy(e->plane, plane, kPlaneSize);
        bound = true;
      }
    }
  } else {
    const std::uint8_t *row_nonce = blob(3, kNonceSize);
    if (sqlite3_column_type(st, 2) != SQLITE_TEXT || s.text(2) != db.key_id || row_nonce == nullptr)
      return "the row's key id or nonce does not fit this gallery";
    std::memcpy(e->tag, row_nonce, kDigestSize);
    const std::uint8_t *nonce = blob(5, kNonceSize);
    const std::uint8_t *sealed = blob(7, kSealedPlaneSize);
    if (nonce != nullptr && sealed != nullptr)
      bound = open_plane(*db.key, sealed, kSealedPlaneSize, nonce, row_nonce, e->plane);
  }
  if (bound) return {};
  // No sound index row (a row written outside the library, or a gallery of
  // format 1): the plane comes from the record itself.
  Statement r(conn, (std::string("SELECT ") + kRowColumns + " FROM fingers WHERE id = ?").c_str());
  int rc = r.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(r.get(), 1, e->id);
    rc = r.step();
  }
  if (rc != SQLITE_ROW) {
    sql_error(conn, rc, db.path, "cannot read");
    return "cannot be read (" + last_error() + ")";
  }
  std::uint8_t record[kRecordSize];
  const std::string why = check_row(db, read_row(r), record);
  if (why.empty()) std::memcpy(e->plane, record + kPlaneOffset, kPlaneSize);
  wipe(record, sizeof record);
  return why;
}

std::int32_t entry_error(const fvg_db &db, const IndexEntry &e, const std::string &why) {
  return fail(FV_CORRUPT_DATA, db.path + ": " + row_label(e.id, e.name) + ": " + why);
}

}  // namespace

std::int32_t read_entries(const fvg_db &db, sqlite3 *conn, std::int64_t first_id,
                          std::int64_t last_id,
                          const std::function<std::int32_t(const IndexEntry &)> &each) {
  if (const std::int32_t code = need_key(db)) return code;
  Statement s(conn, entry_select(db, "f.id BETWEEN ? AND ?").c_str());
  int rc = s.prepared();
  if (rc != SQLITE_OK) return sql_error(conn, rc, db.path, "cannot read the index");
  sqlite3_bind_int64(s.get(), 1, first_id);
  sqlite3_bind_int64(s.get(), 2, last_id);
  IndexEntry e;
  std::int32_t code = FV_OK;
  while (code == FV_OK && (rc = s.step()) == SQLITE_ROW) {
    const std::string why = make_entry(db, conn, s, &e);
    code = why.empty() ? each(e) : entry_error(db, e, why);
  }
  wipe(e.plane, sizeof e.plane);
  if (code != FV_OK) return code;
  return rc == SQLITE_DONE ? FV_OK : sql_error(conn, rc, db.path, "cannot read the index");
}

std::int32_t read_entry(const fvg_db &db, sqlite3 *conn, std::int64_t id, IndexEntry *e,
                        bool *present, bool whole) {
  *present = false;
  if (const std::int32_t code = need_key(db)) return code;
  Statement s(conn, entry_select(db, "f.id = ?").c_str());
  int rc = s.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.get(), 1, id);
    rc = s.step();
  }
  if (rc == SQLITE_DONE) return FV_OK;
  if (rc != SQLITE_ROW) return sql_error(conn, rc, db.path, "cannot read the index");
  std::string why = make_entry(db, conn, s, e);
  if (why.empty() && whole) {
    // A changed row is read whole: its record checked, and its index row
    // checked to hold the record's plane.
    std::uint8_t record[kRecordSize];
    IndexEntry full;
    bool there = false;
    const std::int32_t code = read_candidate(db, conn, id, record, &full, &there);
    const bool same = there && std::memcmp(full.plane, e->plane, kPlaneSize) == 0;
    wipe(record, sizeof record);
    wipe(full.plane, sizeof full.plane);
    if (code != FV_OK) return code;
    if (!same) why = "its index row does not hold the record's plane";
  }
  if (!why.empty()) return entry_error(db, *e, why);
  *present = true;
  return FV_OK;
}

std::int32_t read_candidate(const fvg_db &db, sqlite3 *conn, std::int64_t id, std::uint8_t *record,
                            IndexEntry *e, bool *present) {
  *present = false;
  if (const std::int32_t code = need_key(db)) return code;
  Statement s(conn, (std::string("SELECT ") + kRowColumns + " FROM fingers WHERE id = ?").c_str());
  int rc = s.prepared();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.get(), 1, id);
    rc = s.step();
  }
  if (rc == SQLITE_DONE) return FV_OK;
  if (rc != SQLITE_ROW) return sql_error(conn, rc, db.path, "cannot read a candidate");
  const Row r = read_row(s);
  e->id = r.id;
  e->name = r.name;
  const std::string why = check_row(db, r, record);
  if (!why.empty()) return row_error(db, r, why);
  const std::uint8_t *tag = db.encrypted ? r.nonce : r.digest;
  std::memcpy(e->tag, tag, kDigestSize);
  std::memcpy(e->plane, record + kPlaneOffset, kPlaneSize);
  *present = true;
  return FV_OK;
}

}  // namespace fvg
