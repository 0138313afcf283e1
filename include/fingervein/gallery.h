/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/** @file
 * gallery.h - public interface of libfingervein_gallery, the enrolment
 * database beside libfingervein.
 *
 * A gallery is one SQLite file that holds the enrolment records of a
 * terminal: one row per finger, under a unique name.  The library enrols,
 * removes, renames, lists and looks up fingers, and loads every record into
 * the contiguous array that VynorMatchFeature takes, with the map from
 * record number to name.  Its search index (fvg_index_open) identifies
 * among the fingers with the answer of VynorMatchFeature on that array
 * while it holds 640 bytes a finger in memory and reads the records of the
 * candidates only, and follows every change of the file without a reload.  Every change is one transaction (write-ahead log,
 * full synchronisation): a crash or a full disk leaves either the old or the
 * new state, and readers see one or the other.
 *
 * Integrity.  Every record is checked when it is enrolled and again every
 * time it is read: its size, and for each of its three templates the frame
 * markers and the CRC-16 of the unscrambled body (XorEncryptDecrypt2 and the
 * CRC of libfingervein).  A row whose record, name or sealing fails a check
 * is an error that names the row (FV_CORRUPT_DATA): it is never loaded, never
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
 * Files.  The gallery file is created with mode 0600, whole: it is built
 * under a temporary name beside it and linked into place, so that an
 * interruption never leaves a half-made gallery and of two creators one
 * gets FV_EXISTS.  SQLite gives its companions (NAME-wal, NAME-shm) the
 * same mode and owner; they stay beside the gallery once made (the log
 * emptied, holding room set aside for a removal on a full disk), and they
 * must be regular files that the user can read (and write, to change the
 * gallery), else the open fails naming the companion.  A read-only handle
 * in a directory where it cannot make them reads the file alone, as it is,
 * when its log holds nothing.  Paths are never read as SQLite URIs.
 *
 * Removed records.  A removed finger's record is overwritten with zeros in
 * the pages that held it (secure_delete).  After every removal, rename and
 * batch of enrolments (fvg_add_many of more than one), and when a writer
 * opens or closes the gallery, the log is folded into the file and emptied
 * (a checkpoint), so that no copy of a removed or replaced record remains
 * in the file or its log.  While another handle is in the middle of a read
 * at that moment the fold cannot complete: the old pages then remain until
 * that read ends and the next removal, rename or batch, fvg_checkpoint, or
 * a writer's open or close folds the log in; fvg_checkpoint says whether it
 * could.  What the file system does with blocks it frees (a log that is
 * emptied) is beyond the library.
 *
 * A record-array file written by fvg_export_records is the caller's, with
 * mode 0600 (a replaced file keeps its mode within 0600); a file of another
 * owner is never replaced.  Records loaded by fvg_load are kept in memory
 * that core dumps leave out, and wiped when freed.  Messages name the
 * cause, a path or a finger's name (escaped as fvg_name_display escapes
 * it), never record bytes or key bytes.
 *
 * Conventions.  Every function that can fail returns an fv_status, the
 * status family of fingervein/host.h that libfingervein returns too (FV_OK,
 * 0, on success); fvg_last_error() then gives a one-line message for this
 * thread, shaped as libfingervein's fv_last_error: what (an argument, a
 * path, a finger's name, a row) and why, "db: null pointer", "finger
 * "alice" (row 2): the record fails its check".  Names are NUL-terminated
 * UTF-8, 1 to FVG_NAME_MAX bytes, without control characters, format
 * characters (invisible ones such as U+200B or a byte-order mark, direction
 * marks such as U+202E), line or paragraph separators, and not white space
 * alone (fvg_name_check).  Rows stored before this rule need only be UTF-8
 * without control characters.  A name that breaks even that (written into
 * the file outside the library) makes its row damaged; fvg_list lists it
 * escaped (fvg_name_display), and fvg_remove, fvg_rename and fvg_get find
 * it by that form.  Everything this library allocates is released by the
 * matching fvg_free_* / fvg_records_free / fvg_index_close / fvg_view_free /
 * fvg_pool_free function.  Nothing prints.
 * Structs that the library fills end in reserved space, with the rule of
 * host.h: zero now, a meaning whose 0 is "not known" in a later 1.x, no
 * field ever moved.  Requires SQLite 3.37 or later (STRICT tables) and
 * libsodium.
 *
 * Threads.
 *   fvg_db       one thread at a time (a handle holds one SQLite
 *                connection); any number of handles, in any threads and
 *                processes, may use the same file at once (one writer at a
 *                time: a writer waits up to the busy timeout, 5 s by
 *                default, for another).
 *   fvg_records  read only once loaded: any number of threads may search
 *                it (fvg_records_identify) and read it (fvg_records_count,
 *                _data, _name) at the same time, with or without the
 *                fvg_db it came from, which may be closed.  Free it when no
 *                call uses it any more.
 *   fvg_index    any number of threads may search it (fvg_index_identify,
 *                fvg_index_view, fvg_index_refresh, fvg_index_info_get) at
 *                the same time, while any handle of any process changes the
 *                gallery; each search answers for one state of the gallery.
 *                It is independent of the fvg_db it was opened from, which
 *                may be closed.  Close it when no call uses it any more.
 *   fvg_view     read only: any number of threads may use it at once, with
 *                or without its index, which may be closed first.
 *   fvg_pool     any number of searches, on any threads and indexes, may
 *                share one pool at the same time; each search's calling
 *                thread works on its own search too, so a search finishes
 *                even while every pool thread serves others.  A search
 *                never starts a thread.  Free it when no search uses it.
 *   fvg_entry, fvg_problem arrays, fvg_info  the caller's once returned.
 *   The functions without a handle (fvg_version, fvg_last_error,
 *   fvg_key_generate, fvg_key_id, fvg_record_check, fvg_name_check,
 *   fvg_name_display) may be called from any thread at any time;
 *   fvg_last_error is each thread's own.
 *
 * File format (format version 2).  application_id 0x46564731 ("FVG1"),
 * user_version 2, journal_mode WAL, and exactly these tables and triggers:
 *
 *   CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)
 *     STRICT, WITHOUT ROWID
 *       format_version   "2"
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
 *
 *   CREATE TABLE coarse (id INTEGER PRIMARY KEY, nonce BLOB, digest BLOB,
 *     plane BLOB NOT NULL, ...) STRICT
 *   The index row of finger id: the 640 bytes 5128..5767 of its record
 *   (template 1's SmallFeature, scrambled as stored), which the coarse
 *   search reads.  Plain: plane is those bytes, digest BLAKE2b-128 of
 *   plane || the finger row's digest.  Sealed: plane is
 *   crypto_secretbox_easy(bytes || the finger row's nonce, nonce, key), 680
 *   bytes.  An index row that is missing or not bound to its finger's row
 *   is not used: the plane is then read from the record.
 *
 *   CREATE TABLE changes (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL) STRICT
 *   The log of changed rows that open indexes follow: one entry (the row
 *   id) per row of fingers or coarse that a transaction adds, changes or
 *   removes; the newest 16384 entries are kept.  Triggers on fingers and
 *   coarse (fingers_added, fingers_removed, fingers_changed, coarse_added,
 *   coarse_removed, coarse_changed) write it for other programs; the
 *   library, whose connections run no trigger, writes it itself.
 *
 *   Format 1 is format 2 without coarse, changes and the triggers.  This
 *   library reads it, searches it from the records, and turns it into
 *   format 2 when it opens it for writing (with the key of a sealed one),
 *   in one transaction that reads every record once.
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

#include <fingervein/host.h>
#include <fingervein/version.h>
#include <stddef.h>
#include <stdint.h>

/**@{*/
/** The gallery library is released with libfingervein and carries its
 *  version. */
#define FVG_VERSION_MAJOR FV_VERSION_MAJOR
#define FVG_VERSION_MINOR FV_VERSION_MINOR
#define FVG_VERSION_PATCH FV_VERSION_PATCH
/**@}*/

/** The file format this library writes (it reads format 1 as well). */
#define FVG_FORMAT_VERSION 2
/** Size in bytes of one enrolment record (FV_RECORD_SIZE of fingervein.h). */
#define FVG_RECORD_SIZE 17328
/**@{*/
/** Size in bytes of a key, and of a key id as text with its NUL. */
#define FVG_KEY_SIZE 32
#define FVG_KEY_ID_SIZE 33
/**@}*/
/** Longest finger name, in bytes of UTF-8 (without the NUL). */
#define FVG_NAME_MAX 255
/** Size of a buffer that holds any name as fvg_name_display writes it. */
#define FVG_NAME_DISPLAY_SIZE 1024

/** Marks the exported functions. */
#if defined(__GNUC__)
#define FVG_API __attribute__((visibility("default")))
#else
#define FVG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** An open gallery. */
typedef struct fvg_db fvg_db;
/** Records loaded from a gallery (see fvg_load). */
typedef struct fvg_records fvg_records;

/** One finger of a gallery, as fvg_list gives it (64 bytes). */
typedef struct fvg_entry {
  int64_t id;           /**< row id; the order of loading */
  const char *name;     /**< its name */
  int64_t enrolled_at;  /**< when it was enrolled, Unix time in seconds */
  const char *key_id;   /**< id of the key that sealed it; NULL for a plain row */
  uint64_t reserved[4]; /**< zero */
} fvg_entry;

/** One finding of fvg_check (64 bytes; 56 where pointers have 4). */
typedef struct fvg_problem {
  int64_t id;           /**< the row, or 0 for a finding about the whole file */
  const char *name;     /**< the row's name, or NULL */
  int32_t status;       /**< an fv_status: FV_CORRUPT_DATA, or what stopped the row's check */
  const char *message;  /**< what is wrong */
  uint64_t reserved[4]; /**< zero */
} fvg_problem;

/** What fvg_info tells about an open gallery (128 bytes). */
typedef struct fvg_info {
  int32_t format_version;       /**< the file format, FVG_FORMAT_VERSION */
  int32_t record_size;          /**< bytes per record, FVG_RECORD_SIZE */
  int32_t encrypted;            /**< 1 when records are sealed */
  int32_t read_only;            /**< 1 for a handle opened with FVG_OPEN_READONLY */
  int64_t fingers;              /**< number of rows */
  int64_t created_at;           /**< Unix time in seconds */
  char library_version[16];     /**< libfingervein version that created it */
  char key_id[FVG_KEY_ID_SIZE]; /**< "" without encryption */
  uint64_t reserved[5];         /**< zero */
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

/** Creates a new, empty gallery at path (mode 0600) and opens it for writing.
 *  key_file: NULL for a plain gallery, or the path of a key file (32 bytes,
 *  no permission for group or others) whose key seals every record.
 *  Fails with FV_EXISTS when path (a symbolic link included), path-wal or
 *  path-shm exists, and FV_INVALID_ARGUMENT when the name leaves no room for
 *  the companions' names.  The gallery appears whole or not at all; nothing
 *  is left behind on a failure.  *db receives the handle, or NULL. */
FVG_API fv_status fvg_create(const char *path, const char *key_file, fvg_db **db);

/** Opens an existing gallery.  flags: FVG_OPEN_READWRITE or
 *  FVG_OPEN_READONLY.  key_file: the key of an encrypted gallery, or NULL.
 *  An encrypted gallery opened without a key can be listed, and fingers
 *  removed, but records are not read or written (FV_KEY_REQUIRED).  Refuses
 *  a file that is not a gallery (FV_NOT_GALLERY), of another version
 *  (FV_UNSUPPORTED_FORMAT), a wrong key (FV_WRONG_KEY), a key for a plain gallery
 *  (FV_WRONG_KEY) and, for writing, a read-only file (FV_READ_ONLY).
 *  *db receives the handle, or NULL. */
FVG_API fv_status fvg_open(const char *path, uint32_t flags, const char *key_file, fvg_db **db);

/** Closes a handle (NULL is accepted) and wipes its copy of the key.  A
 *  handle open for writing folds the write-ahead log in and empties it
 *  first (when no other handle's read holds it back). */
FVG_API void fvg_close(fvg_db *db);

/** How long a writer waits for another, in milliseconds (0: not at all). */
FVG_API fv_status fvg_set_busy_timeout(fvg_db *db, int32_t milliseconds);

/** Fills *info. */
FVG_API fv_status fvg_info_get(fvg_db *db, fvg_info *info);

/** Checks an enrolment record (17328 bytes) as fvg_add would: the framing
 *  and CRC of its three templates.  FV_OK or FV_CORRUPT_TEMPLATE (the message
 *  says which template fails which check). */
FVG_API fv_status fvg_record_check(const uint8_t *record);

/** Enrols record (17328 bytes, as VynorFusionFeature wrote it) under name,
 *  in one transaction.  FV_EXISTS when the name is taken, FV_CORRUPT_TEMPLATE
 *  for a record that fails fvg_record_check; the gallery is then unchanged,
 *  as it is after FV_NO_SPACE, FV_READ_ONLY, FV_BUSY and FV_IO_ERROR. */
FVG_API fv_status fvg_add(fvg_db *db, const char *name, const uint8_t *record);

/** Enrols count records (count x 17328 bytes end to end) under names[0]
 *  to names[count - 1] in one transaction: all of them or, on any failure, none. */
FVG_API fv_status fvg_add_many(fvg_db *db, int32_t count, const char *const *names,
                               const uint8_t *records);

/** Removes the finger name (FV_NOT_FOUND when there is none), in one
 *  transaction, and folds the log in (see "Removed records"). */
FVG_API fv_status fvg_remove(fvg_db *db, const char *name);

/** Renames a finger; its record and enrolment time stay.  FV_NOT_FOUND,
 *  FV_EXISTS when new_name is taken.  A sealed record is sealed again
 *  under the new name (needs the key). */
FVG_API fv_status fvg_rename(fvg_db *db, const char *old_name, const char *new_name);

/** Reads the record of one finger into record (17328 bytes), checked as by
 *  fvg_load; enrolled_at (may be NULL) receives its enrolment time. */
FVG_API fv_status fvg_get(fvg_db *db, const char *name, uint8_t *record, int64_t *enrolled_at);

/** Lists every finger by ascending id.  *entries receives an array of
 *  *count entries (NULL when the gallery is empty); free it with
 *  fvg_free_entries.  Reads no record. */
FVG_API fv_status fvg_list(fvg_db *db, fvg_entry **entries, int32_t *count);
/** Frees the array of fvg_list (NULL is accepted). */
FVG_API void fvg_free_entries(fvg_entry *entries);

/** Loads every record, checked, into one contiguous array, in one read
 *  transaction (one consistent state of the gallery).  On the first row
 *  that fails a check the load fails with FV_CORRUPT_DATA, naming that row and
 *  giving the number of such rows; nothing is returned.  *records receives
 *  the result (free it with fvg_records_free), or NULL. */
FVG_API fv_status fvg_load(fvg_db *db, fvg_records **records);

/** Loads the rows whose id lies in [first_id, last_id] (the ids fvg_list
 *  gives), checked as by fvg_load, in one read transaction; record number
 *  n of the result is the n-th of those rows by ascending id.  For hosts
 *  that share a gallery out in parts, each part loaded on its own.  A range
 *  that holds no row gives an empty result; first_id > last_id is
 *  FV_INVALID_ARGUMENT. */
FVG_API fv_status fvg_load_range(fvg_db *db, int64_t first_id, int64_t last_id,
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
 *  libfingervein's fv_identify: the decision of VynorMatchFeature for a
 *  sound probe.  FV_OK with *number and *name (either may be NULL; the name
 *  is owned by records) on a match; FV_NO_MATCH otherwise, also for an
 *  empty gallery; FV_CORRUPT_TEMPLATE for a probe with wrong markers or CRC
 *  and FV_BLANK_CAPTURE for one without a vein pixel, nothing compared.
 *  *number is 0 and *name NULL but on a match.  result (may be NULL)
 *  receives the details: the decision distance, the record that reached the
 *  last stage.  The records were checked when they were loaded.  Prints
 *  nothing. */
FVG_API fv_status fvg_records_identify(const fvg_records *records, const uint8_t *probe,
                                       int32_t *number, const char **name, fv_match_result *result);
/** Wipes and frees loaded records (NULL is accepted). */
FVG_API void fvg_records_free(fvg_records *records);

/* ------------------------------------------------------------------------ */
/* Search index                                                             */
/* ------------------------------------------------------------------------ */

/** A pool of search threads (see fvg_pool_create). */
typedef struct fvg_pool fvg_pool;
/** The search index of a gallery (see fvg_index_open). */
typedef struct fvg_index fvg_index;
/** One state of a search index (see fvg_index_view). */
typedef struct fvg_view fvg_view;

/** Most threads a pool may have. */
#define FVG_POOL_MAX_THREADS 256

/** What a search through the index found (384 bytes). */
typedef struct fvg_match {
  /** FV_OK: the 1-based record number of the finger matched, in load order
   *  of the state searched (the n-th row by ascending id of the index's
   *  range); FV_NO_MATCH: that of the finger that reached the last stage;
   *  0 when none did (also for an empty index). */
  int32_t number;
  int32_t count;               /**< fingers the search compared */
  int64_t id;                  /**< row id of number's finger; 0 with number 0 */
  char name[FVG_NAME_MAX + 1]; /**< its name as stored; "" with number 0 */
  fv_match_result result;      /**< the details, as fv_identify gives them */
  uint64_t reserved[4];        /**< zero */
} fvg_match;

/** What fvg_index_info_get tells about an index (64 bytes). */
typedef struct fvg_index_info {
  int64_t fingers;        /**< fingers in the index's current state */
  int64_t bytes;          /**< memory its entries take, in bytes */
  int64_t first_id;       /**< the first row id of the range it covers */
  int64_t last_id;        /**< the last row id of the range it covers */
  int32_t format_version; /**< the gallery's format (1: no index rows, slower to open) */
  int32_t reserved0;      /**< zero */
  uint64_t reserved[3];   /**< zero */
} fvg_index_info;

/** Starts a pool of search threads: a search given the pool is shared by
 *  `threads` threads, the calling one included, so threads - 1 are started
 *  here (none for 1).  threads: 1 to FVG_POOL_MAX_THREADS.  The threads
 *  wait for work and are stopped by fvg_pool_free; no thread is started per
 *  search.  *pool receives the pool, or NULL. */
FVG_API fv_status fvg_pool_create(int32_t threads, fvg_pool **pool);
/** The threads that share one search of the pool (its threads + 1). */
FVG_API int32_t fvg_pool_threads(const fvg_pool *pool);
/** Stops and joins the pool's threads (NULL is accepted).  No search may
 *  be using it. */
FVG_API void fvg_pool_free(fvg_pool *pool);

/** Opens the search index of db's gallery: for every finger its row id,
 *  its name and the 640 bytes of its record that the coarse search reads
 *  (the SmallFeature of template 1), in one contiguous array in memory
 *  that core dumps leave out and that is wiped when freed.  They are read
 *  from the gallery's index rows (format 2), each checked against its
 *  finger's row, in one read transaction; the records themselves are read
 *  only for the candidates of each search (checked in full then, as
 *  fvg_load checks them) and for rows that the change log names.  A row
 *  without a sound index row (a gallery of format 1, a row written outside
 *  the library) has its record read and checked in full instead.  A row
 *  whose name, digest, sealing or record fails what is checked fails the
 *  open, or the search, with FV_CORRUPT_DATA naming it; a record damaged
 *  behind a sound row and index row is found when it is a candidate, and
 *  by fvg_check.  FV_OUT_OF_MEMORY names the size.
 *
 *  The index follows the gallery: every search first asks SQLite whether
 *  anything was committed since it last looked (PRAGMA data_version, a
 *  few microseconds), and if so reads the rows that the gallery's change
 *  log names (format 2), or the whole gallery again (format 1, or a log
 *  that no longer reaches back so far).  Changes made through any handle
 *  of any process, or by other SQLite programs (whose changes the log's
 *  triggers record), are seen by the next search; a search never answers
 *  from a state older than the one committed when it started.  The index
 *  has connections of its own to the file (read only); db may be closed
 *  after this returns.  It holds a copy of the key, wiped when it goes.
 *  *index receives the index, or NULL. */
FVG_API fv_status fvg_index_open(fvg_db *db, fvg_index **index);
/** The same for the rows whose id lies in [first_id, last_id] only (a part
 *  of a gallery shared out by id ranges; rows added later in the range
 *  join it).  first_id > last_id is FV_INVALID_ARGUMENT. */
FVG_API fv_status fvg_index_open_range(fvg_db *db, int64_t first_id, int64_t last_id,
                                       fvg_index **index);
/** Closes an index (NULL is accepted); views taken from it stay usable
 *  until freed.  No call may be using the index. */
FVG_API void fvg_index_close(fvg_index *index);
/** Brings the index up to date with the gallery now (each search does so
 *  itself): FV_OK, or the failure of reading the changed rows (the index
 *  keeps its last state, which searches do not answer from). */
FVG_API fv_status fvg_index_refresh(fvg_index *index);
/** Fills *info about the index's current state (without refreshing it). */
FVG_API fv_status fvg_index_info_get(fvg_index *index, fvg_index_info *info);

/** Identifies probe (a 5776-byte template) among the fingers of the index:
 *  the decision of fv_identify on the records of the index's state in load
 *  order (the array fvg_load gives), the same record, decision distances,
 *  candidates and status, for every probe.  The coarse scores are computed
 *  on the index, shared out over pool (NULL: the calling thread alone), the
 *  candidates chosen with fv_select_candidates, their records read from
 *  the gallery (each checked as fvg_load checks it, and checked to be the
 *  version the index holds) and decided by fv_identify_candidates.
 *  FV_OK with *match on a match; FV_NO_MATCH (match->number then names the
 *  nearest finger, or 0); FV_CORRUPT_TEMPLATE and FV_BLANK_CAPTURE for a
 *  probe that is not a sound template, nothing compared; FV_CORRUPT_DATA
 *  for a damaged row, named.  A candidate whose row changed while the search
 *  ran sends it back to search the new state (the third time the state and
 *  the candidates are read in one transaction): the answer is always that
 *  of one state of the gallery, before a change or after it.  match
 *  (required) is zero but on FV_OK and FV_NO_MATCH.  Prints nothing. */
FVG_API fv_status fvg_index_identify(fvg_index *index, const uint8_t *probe, fvg_pool *pool,
                                     fvg_match *match);

/** The index brought up to date, as an immutable view: its fingers, their
 *  record numbers and coarse planes stay as they are while the index moves
 *  on, until fvg_view_free.  For a gallery held in parts, where the coarse
 *  scores of every part are joined before the candidates' records are
 *  fetched (the split search of host.h). */
FVG_API fv_status fvg_index_view(fvg_index *index, fvg_view **view);
/** Fingers of the view (0 for NULL). */
FVG_API int32_t fvg_view_count(const fvg_view *view);
/** Row id of 1-based record number, or 0 when out of range. */
FVG_API int64_t fvg_view_id(const fvg_view *view, int32_t number);
/** Name of 1-based record number, or NULL when out of range; owned by the
 *  view. */
FVG_API const char *fvg_view_name(const fvg_view *view, int32_t number);
/** The coarse scores of probe against every finger of the view, scores[i]
 *  of record number i + 1 (fvg_view_count entries), as fv_coarse_scores
 *  gives them for the records; shared out over pool (may be NULL).
 *  Statuses as for fv_coarse_scores. */
FVG_API fv_status fvg_view_coarse_scores(fvg_view *view, const uint8_t *probe, fvg_pool *pool,
                                         uint32_t *scores);
/** Reads the records of record numbers numbers[0..k-1] of the view from the
 *  gallery into records (k x 17328 bytes), each checked as fvg_load checks
 *  it.  FV_CHANGED (records wiped) when one of those rows was removed or
 *  changed since the view was taken: take a new view.  k: 0 to 20. */
FVG_API fv_status fvg_view_records(fvg_view *view, const int32_t *numbers, int32_t k,
                                   uint8_t *records);
/** fvg_index_identify on the view's state: FV_CHANGED when a candidate's
 *  row changed since the view was taken. */
FVG_API fv_status fvg_view_identify(fvg_view *view, const uint8_t *probe, fvg_pool *pool,
                                    fvg_match *match);
/** Frees a view (NULL is accepted). */
FVG_API void fvg_view_free(fvg_view *view);

/** Checks the whole gallery: PRAGMA integrity_check, then every row as
 *  fvg_load does, without stopping at the first finding.  *problems
 *  receives an array of *count findings (NULL when there is none; free it
 *  with fvg_free_problems).  Returns FV_OK when there is no finding,
 *  FV_CORRUPT_DATA when there are, or the code of an error that stopped the
 *  check (FV_KEY_REQUIRED for an encrypted gallery opened without key). */
FVG_API fv_status fvg_check(fvg_db *db, fvg_problem **problems, int32_t *count);
/** Frees the array of fvg_check (NULL is accepted). */
FVG_API void fvg_free_problems(fvg_problem *problems);

/** Folds the log into the gallery file and empties it, waiting up to the
 *  busy timeout for another handle's read to end: FV_OK, or FV_BUSY when
 *  a read still holds it back (then records removed or replaced since that
 *  read began may remain in the file and its log until a later fold).  A
 *  read-only handle has nothing to fold: FV_OK. */
FVG_API fv_status fvg_checkpoint(fvg_db *db);

/** Checks a name against the rules of new names (see Conventions): FV_OK,
 *  or FV_INVALID_ARGUMENT with the reason in fvg_last_error(). */
FVG_API fv_status fvg_name_check(const char *name);

/** Writes name into out (size bytes; FVG_NAME_DISPLAY_SIZE hold any name)
 *  in a form safe to print on one line: a valid name unchanged; else each
 *  byte that is not UTF-8 as the escape xNN and each control, format or
 *  separator character as xNN, uNNNN or UNNNNNNNN, each escape after a
 *  backslash (hex digits N).  FV_INVALID_ARGUMENT when out
 *  is too small (out then holds "") or an argument is NULL. */
FVG_API fv_status fvg_name_display(const char *name, char *out, size_t size);

/** Writes every record, checked, end to end to path (the plain record array
 *  that VynorMatchFeature takes), through a temporary file with a short
 *  name renamed over path.  A symbolic link is written through (it stays),
 *  unless it is another user's link in a shared sticky directory such as
 *  /tmp.  The file is the caller's with mode 0600 (a replaced file keeps
 *  its mode within 0600); a file of another owner is not replaced
 *  (FV_INVALID_ARGUMENT).  *count (may be NULL) receives the number of records
 *  written. */
FVG_API fv_status fvg_export_records(fvg_db *db, const char *path, int32_t *count);

/** Writes a new key file: 32 random bytes, mode 0600.  FV_EXISTS when path
 *  exists (a key is never overwritten). */
FVG_API fv_status fvg_key_generate(const char *path);

/** The key id of a key file, as stored in the galleries it seals:
 *  FVG_KEY_ID_SIZE bytes of text into key_id. */
FVG_API fv_status fvg_key_id(const char *key_file, char *key_id);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FINGERVEIN_GALLERY_H */
