/** @file
 * gallery.h - public interface of libfingervein_gallery, the enrolment
 * database beside libfingervein.
 *
 * A gallery is one SQLite file that holds the enrolment records of a
 * terminal: one row per finger, under a unique name.  The library enrols,
 * removes, renames, lists and looks up fingers, and loads every record into
 * the contiguous array that VynorMatchFeature takes, with the map from
 * record number to name.  Every change is one transaction (write-ahead log,
 * full synchronisation): a crash or a full disk leaves either the old or the
 * new state, and readers see one or the other.
 *
 * Integrity.  Every record is checked when it is enrolled and again every
 * time it is read: its size, and for each of its three templates the frame
 * markers and the CRC-16 of the unscrambled body (XorEncryptDecrypt2 and the
 * CRC of libfingervein).  A row whose record, name or sealing fails a check
 * is an error that names the row (FVG_CORRUPT): it is never loaded, never
 * matched and never passed off as "no match".  fvg_check adds SQLite's
 * PRAGMA integrity_check.
 *
 * Encryption at rest (optional, chosen when the gallery is created).  With a
 * key file (32 bytes, readable by its owner only), each record is sealed with
 * libsodium's crypto_secretbox (XSalsa20-Poly1305) under a fresh random
 * nonce, together with the row's name, so that a record cannot be moved to
 * another name.  The key itself is never stored: the gallery and each row
 * keep only its key id, a keyed BLAKE2b hash of a fixed text that does not
 * reveal the key.  A tampered row, or one sealed with another key, is an
 * error naming the row.  Sealing does not stop someone who can write the
 * file from deleting rows or putting back an older sealed row of the same
 * name.
 *
 * Files.  The gallery file is created with mode 0600; SQLite gives its
 * companions (NAME-wal, NAME-shm) the same mode and owner.  A record-array
 * file written by fvg_export_records is new with mode 0600, or replaces the
 * old file atomically keeping its mode and owner.  A read-only handle may
 * leave empty companions behind (SQLite cannot remove them without write
 * access); they are harmless and keep the gallery's mode.  Removed records are
 * overwritten in the file (secure_delete).  Messages name the cause, a path
 * or a finger's name, never record bytes or key bytes.
 *
 * Conventions.  Every function that can fail returns an fvg_status code
 * (FVG_OK, 0, on success); fvg_last_error() then gives a one-line message
 * for this thread.  Names are NUL-terminated UTF-8, 1 to FVG_NAME_MAX bytes,
 * without control characters.  A handle (fvg_db) is used by one thread at a
 * time; any number of handles, in any threads and processes, may use the
 * same file at once (one writer at a time: a writer waits up to the busy
 * timeout, 5 s by default, for another).  Everything this library allocates
 * is released by the matching fvg_free_* / fvg_records_free function.
 * Nothing prints, except fvg_records_identify, which calls
 * VynorMatchFeature (and so prints its diagnostic lines on standard
 * output).  Requires SQLite 3.37 or later (STRICT tables) and libsodium.
 *
 * File format (format version 1).  application_id 0x46564731 ("FVG1"),
 * user_version 1, journal_mode WAL, and exactly these two tables:
 *
 *   CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)
 *     STRICT, WITHOUT ROWID
 *       format_version   "1"
 *       record_size      "17328"
 *       library_version  libfingervein version that created the file, "1.0.0"
 *       created_at       Unix time in seconds, as text
 *       encryption       "none" or "xsalsa20poly1305"
 *       key_id           32 lower-case hex digits, or "" without encryption
 *
 *   CREATE TABLE fingers (
 *     id INTEGER PRIMARY KEY,        -- load order: record number n is the
 *                                    -- n-th row by ascending id
 *     name TEXT NOT NULL UNIQUE,
 *     enrolled_at INTEGER NOT NULL,  -- Unix time in seconds
 *     key_id TEXT,                   -- NULL for a plain row
 *     nonce BLOB,                    -- sealed rows: 24 bytes
 *     digest BLOB,                   -- plain rows: 16 bytes
 *     record BLOB NOT NULL, ...) STRICT
 *
 *   Plain row: record is the 17328-byte EnrolmentRecord exactly as
 *   VynorFusionFeature wrote it (templates scrambled); digest is
 *   BLAKE2b-128 (unkeyed) of name || 0x00 || record.  In Python:
 *     hashlib.blake2b(name.encode() + b"\0" + record, digest_size=16)
 *   Sealed row: record is crypto_secretbox_easy(record || name, nonce, key),
 *   17344 + len(name) bytes; key_id is the gallery's; digest is NULL.
 *   Key id: crypto_generichash (BLAKE2b), 16 bytes, of the ASCII text
 *   "fingervein gallery key id v1" keyed with the 32-byte key, in hex.
 *
 *   A reader with Python's sqlite3 module:
 *     db = sqlite3.connect("file:gallery.db?mode=ro", uri=True)
 *     rows = db.execute("SELECT name, record FROM fingers ORDER BY id").fetchall()
 *   b"".join(record for name, record in rows) is the array that
 *   VynorMatchFeature takes, and rows[n - 1][0] names its record number n.
 *   A writer must keep every rule above (the library refuses a gallery
 *   whose schema differs in any way, and any row that breaks a rule).
 */
#ifndef FINGERVEIN_GALLERY_H
#define FINGERVEIN_GALLERY_H

#include <fingervein/version.h>
#include <stdint.h>

/**@{*/
/** The gallery library is released with libfingervein and carries its
 *  version. */
#define FVG_VERSION_MAJOR FINGERVEIN_VERSION_MAJOR
#define FVG_VERSION_MINOR FINGERVEIN_VERSION_MINOR
#define FVG_VERSION_PATCH FINGERVEIN_VERSION_PATCH
/**@}*/

/** The file format this library reads and writes. */
#define FVG_FORMAT_VERSION 1
/** Size in bytes of one enrolment record (FV_RECORD_SIZE of fingervein.h). */
#define FVG_RECORD_SIZE 17328
/**@{*/
/** Size in bytes of a key, and of a key id as text with its NUL. */
#define FVG_KEY_SIZE 32
#define FVG_KEY_ID_SIZE 33
/**@}*/
/** Longest finger name, in bytes of UTF-8 (without the NUL). */
#define FVG_NAME_MAX 255

/** Marks the exported functions. */
#if defined(__GNUC__)
#define FVG_API __attribute__((visibility("default")))
#else
#define FVG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Result codes.  Every failure also sets fvg_last_error(). */
typedef enum fvg_status {
  FVG_OK = 0,
  FVG_NO_MATCH = 1,      /**< fvg_records_identify: no record matches the probe */
  FVG_NOT_FOUND = 2,     /**< no finger of that name, or no file at that path */
  FVG_EXISTS = 3,        /**< the name is taken, or the file to create exists */
  FVG_INVALID = 4,       /**< a null pointer, a bad name, flag or count */
  FVG_BAD_RECORD = 5,    /**< the record given is not a valid enrolment record */
  FVG_CORRUPT = 6,       /**< a stored row or the file is damaged or tampered with */
  FVG_NOT_GALLERY = 7,   /**< the file is not a gallery (not SQLite, or another schema) */
  FVG_VERSION = 8,       /**< a gallery of another format version or record size */
  FVG_KEY_FILE = 9,      /**< the key file is missing, not 32 bytes or not mode 0600 */
  FVG_KEY_REQUIRED = 10, /**< the gallery is encrypted and was opened without a key */
  FVG_WRONG_KEY = 11,    /**< the key is not the gallery's (or the gallery is plain) */
  FVG_READONLY = 12,     /**< the file, or the handle, is read-only */
  FVG_FULL = 13,         /**< no space left on the device, or the file size limit */
  FVG_BUSY = 14,         /**< another writer held the gallery past the busy timeout */
  FVG_IO = 15,           /**< another operating-system or SQLite error */
  FVG_NOMEM = 16         /**< memory ran out */
} fvg_status;

/** An open gallery. */
typedef struct fvg_db fvg_db;
/** Records loaded from a gallery (see fvg_load). */
typedef struct fvg_records fvg_records;

/** One finger of a gallery, as fvg_list gives it. */
typedef struct fvg_entry {
  int64_t id;          /**< row id; the order of loading */
  const char *name;    /**< its name */
  int64_t enrolled_at; /**< when it was enrolled, Unix time in seconds */
  const char *key_id;  /**< id of the key that sealed it; NULL for a plain row */
} fvg_entry;

/** One finding of fvg_check. */
typedef struct fvg_problem {
  int64_t id;          /**< the row, or 0 for a finding about the whole file */
  const char *name;    /**< the row's name, or NULL */
  int32_t status;      /**< FVG_CORRUPT, or the code that stopped the row's check */
  const char *message; /**< what is wrong */
} fvg_problem;

/** What fvg_info tells about an open gallery. */
typedef struct fvg_info {
  int32_t format_version;       /**< the file format, FVG_FORMAT_VERSION */
  int32_t record_size;          /**< bytes per record, FVG_RECORD_SIZE */
  int32_t encrypted;            /**< 1 when records are sealed */
  int32_t read_only;            /**< 1 for a handle opened with FVG_OPEN_READONLY */
  int64_t fingers;              /**< number of rows */
  int64_t created_at;           /**< Unix time in seconds */
  char library_version[16];     /**< libfingervein version that created it */
  char key_id[FVG_KEY_ID_SIZE]; /**< "" without encryption */
} fvg_info;

/**@{*/
/** Flags of fvg_open. */
#define FVG_OPEN_READWRITE 0u
#define FVG_OPEN_READONLY 1u
/**@}*/

/** "1.0.0": the version of this library. */
FVG_API const char *fvg_version(void);

/** The message of the latest failed call of this library on this thread
 *  ("" when none failed yet).  Valid until the next call on this thread. */
FVG_API const char *fvg_last_error(void);

/** A short constant name of a status code: "FVG_CORRUPT". */
FVG_API const char *fvg_status_name(int32_t status);

/** Creates a new, empty gallery at path (mode 0600) and opens it for writing.
 *  key_file: NULL for a plain gallery, or the path of a key file (32 bytes,
 *  no permission for group or others) whose key seals every record.
 *  Fails with FVG_EXISTS when path, path-wal or path-shm exists; nothing is
 *  left behind on any failure.  *db receives the handle, or NULL. */
FVG_API int32_t fvg_create(const char *path, const char *key_file, fvg_db **db);

/** Opens an existing gallery.  flags: FVG_OPEN_READWRITE or
 *  FVG_OPEN_READONLY.  key_file: the key of an encrypted gallery, or NULL.
 *  An encrypted gallery opened without a key can be listed, and fingers
 *  removed, but records are not read or written (FVG_KEY_REQUIRED).  Refuses
 *  a file that is not a gallery (FVG_NOT_GALLERY), of another version
 *  (FVG_VERSION), a wrong key (FVG_WRONG_KEY), a key for a plain gallery
 *  (FVG_WRONG_KEY) and, for writing, a read-only file (FVG_READONLY).
 *  *db receives the handle, or NULL. */
FVG_API int32_t fvg_open(const char *path, uint32_t flags, const char *key_file, fvg_db **db);

/** Closes a handle (NULL is accepted) and wipes its copy of the key.  The
 *  last handle of a file to close folds the write-ahead log into it. */
FVG_API void fvg_close(fvg_db *db);

/** How long a writer waits for another, in milliseconds (0: not at all). */
FVG_API int32_t fvg_set_busy_timeout(fvg_db *db, int32_t milliseconds);

/** Fills *info. */
FVG_API int32_t fvg_info_get(fvg_db *db, fvg_info *info);

/** Checks an enrolment record (17328 bytes) as fvg_add would: the framing
 *  and CRC of its three templates.  FVG_OK or FVG_BAD_RECORD (the message
 *  says which template fails which check). */
FVG_API int32_t fvg_record_check(const uint8_t *record);

/** Enrols record (17328 bytes, as VynorFusionFeature wrote it) under name,
 *  in one transaction.  FVG_EXISTS when the name is taken, FVG_BAD_RECORD
 *  for a record that fails fvg_record_check; the gallery is then unchanged,
 *  as it is after FVG_FULL, FVG_READONLY, FVG_BUSY and FVG_IO. */
FVG_API int32_t fvg_add(fvg_db *db, const char *name, const uint8_t *record);

/** Enrols count records (count x 17328 bytes end to end) under names[0]
 *  to names[count - 1] in one transaction: all of them or, on any failure, none. */
FVG_API int32_t fvg_add_many(fvg_db *db, int32_t count, const char *const *names,
                             const uint8_t *records);

/** Removes the finger name (FVG_NOT_FOUND when there is none). */
FVG_API int32_t fvg_remove(fvg_db *db, const char *name);

/** Renames a finger; its record and enrolment time stay.  FVG_NOT_FOUND,
 *  FVG_EXISTS when new_name is taken.  A sealed record is sealed again
 *  under the new name (needs the key). */
FVG_API int32_t fvg_rename(fvg_db *db, const char *old_name, const char *new_name);

/** Reads the record of one finger into record (17328 bytes), checked as by
 *  fvg_load; enrolled_at (may be NULL) receives its enrolment time. */
FVG_API int32_t fvg_get(fvg_db *db, const char *name, uint8_t *record, int64_t *enrolled_at);

/** Lists every finger by ascending id.  *entries receives an array of
 *  *count entries (NULL when the gallery is empty); free it with
 *  fvg_free_entries.  Reads no record. */
FVG_API int32_t fvg_list(fvg_db *db, fvg_entry **entries, int32_t *count);
/** Frees the array of fvg_list (NULL is accepted). */
FVG_API void fvg_free_entries(fvg_entry *entries);

/** Loads every record, checked, into one contiguous array, in one read
 *  transaction (one consistent state of the gallery).  On the first row
 *  that fails a check the load fails with FVG_CORRUPT, naming that row and
 *  giving the number of such rows; nothing is returned.  *records receives
 *  the result (free it with fvg_records_free), or NULL. */
FVG_API int32_t fvg_load(fvg_db *db, fvg_records **records);

/** Loads the rows whose id lies in [first_id, last_id] (the ids fvg_list
 *  gives), checked as by fvg_load, in one read transaction; record number
 *  n of the result is the n-th of those rows by ascending id.  For hosts
 *  that share a gallery out in parts, each part loaded on its own.  A range
 *  that holds no row gives an empty result; first_id > last_id is
 *  FVG_INVALID. */
FVG_API int32_t fvg_load_range(fvg_db *db, int64_t first_id, int64_t last_id,
                               fvg_records **records);

/** Number of records (0 for an empty gallery). */
FVG_API int32_t fvg_records_count(const fvg_records *records);
/** The records end to end, count x 17328 bytes, as VynorMatchFeature takes
 *  them (NULL when the count is 0).  Owned by records. */
FVG_API const uint8_t *fvg_records_data(const fvg_records *records);
/** The name of 1-based record number (the matchNumber of
 *  VynorMatchFeature), or NULL when out of range.  Owned by records. */
FVG_API const char *fvg_records_name(const fvg_records *records, int32_t number);
/** Identifies probe (a 5776-byte template) among the records with
 *  VynorMatchFeature: FVG_OK with *number and *name (either may be NULL) on
 *  a match, FVG_NO_MATCH otherwise (also for an empty gallery).  Prints
 *  VynorMatchFeature's diagnostic lines. */
FVG_API int32_t fvg_records_identify(const fvg_records *records, const uint8_t *probe,
                                     int32_t *number, const char **name);
/** Wipes and frees loaded records (NULL is accepted). */
FVG_API void fvg_records_free(fvg_records *records);

/** Checks the whole gallery: PRAGMA integrity_check, then every row as
 *  fvg_load does, without stopping at the first finding.  *problems
 *  receives an array of *count findings (NULL when there is none; free it
 *  with fvg_free_problems).  Returns FVG_OK when there is no finding,
 *  FVG_CORRUPT when there are, or the code of an error that stopped the
 *  check (FVG_KEY_REQUIRED for an encrypted gallery opened without key). */
FVG_API int32_t fvg_check(fvg_db *db, fvg_problem **problems, int32_t *count);
/** Frees the array of fvg_check (NULL is accepted). */
FVG_API void fvg_free_problems(fvg_problem *problems);

/** Writes every record, checked, end to end to path (the plain record array
 *  that VynorMatchFeature takes), through a temporary file renamed over
 *  path: a new file has mode 0600, a replaced one keeps its mode and owner.
 *  *count (may be NULL) receives the number of records written. */
FVG_API int32_t fvg_export_records(fvg_db *db, const char *path, int32_t *count);

/** Writes a new key file: 32 random bytes, mode 0600.  FVG_EXISTS when path
 *  exists (a key is never overwritten). */
FVG_API int32_t fvg_key_generate(const char *path);

/** The key id of a key file, as stored in the galleries it seals:
 *  FVG_KEY_ID_SIZE bytes of text into key_id. */
FVG_API int32_t fvg_key_id(const char *key_file, char *key_id);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FINGERVEIN_GALLERY_H */
