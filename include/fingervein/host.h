/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/** @file
 * host.h - host interface of libfingervein.
 *
 * fingervein.h declares the recognition functions: their names, results and
 * diagnostic lines are fixed, so that hosts written for them keep working.
 * This header is what a host application needs around them, as functions
 * of their own, all named fv_*:
 *
 *   Version      the version macros (fingervein/version.h), fv_version()
 *                and fv_build_info() for the library loaded at run time.
 *   Status       fv_status, the one status family of libfingervein and the
 *                libraries beside it, with fv_status_name, fv_status_text
 *                and this thread's message of the latest failure,
 *                fv_last_error.
 *   Diagnostics  where diagnostic lines go: nowhere for the fv_ functions
 *                unless the host installs a sink.
 *   Results      extraction, fusion, identification and verification that
 *                say what happened: fv_extract, fv_fuse, fv_identify (with
 *                a thread count), fv_verify.
 *   Checks       fv_check_template and fv_check_records: framing, CRC and
 *                vein pixels of templates and records.
 *   Split search identification of a gallery held in parts (threads,
 *                processes, machines): fv_coarse_scores on every part,
 *                fv_select_candidates over all scores, fv_identify_candidates
 *                on the chosen records.
 *   Distances    a decision distance as the number the tool prints, and back.
 *
 * The fv_ functions and their twins of fingervein.h.  fv_extract, fv_fuse,
 * fv_identify and fv_verify reach their decisions through the same code as
 * VynorImgExtractFeature, VynorFusionFeature and VynorMatchFeature, with the
 * same template and record bytes and the same matches.  They differ where
 * the input is not what it should be, which the fv_ functions refuse with a
 * status of its own instead of answering as for a real capture:
 *
 *   input                               twin of fingervein.h   fv_ function
 *   probe with wrong markers or CRC     compared: "no match"   FV_CORRUPT_TEMPLATE
 *     (random bytes, zeros, other keys)
 *   probe without a vein pixel          1, nothing compared    FV_BLANK_CAPTURE
 *   fusion template with wrong markers  compared, normally     FV_CORRUPT_TEMPLATE
 *     or CRC                            refused
 *   one capture given twice to fusion   fused (distance 0)     FV_SAME_CAPTURE
 *   invalid argument                    1, or undefined        FV_INVALID_ARGUMENT,
 *                                                              naming it
 *
 * Records are checked where they are loaded (libfingervein_gallery checks
 * every row it reads) or on request (fv_check_records, fv_check_template);
 * fv_identify does not check the records it is given, so that a search of
 * a large gallery costs no more than the twin's.
 *
 * Conventions
 *   - Stands alone: plain C (C99 and C++, C linkage), only fv_ and FV_
 *     names, no other header of this library but fingervein/version.h.
 *     fingervein.h, the recognition functions and their building blocks,
 *     includes this header; a host that wants only this one never sees their
 *     names.
 *   - Threads: every fv_ function may be called from any thread at any
 *     time, also at the same time as any other.  Inputs (images, templates,
 *     records, galleries, scores) are only read, and any number of calls may
 *     read the same ones at once; a buffer that a call writes (a template,
 *     a record, a result) is the caller's and must not be used by another
 *     call while this one runs.  The diagnostics setting is one for the
 *     process (fv_set_diagnostics); the message of fv_last_error is one per
 *     thread.
 *   - Buffers: the caller owns every buffer, and nothing allocated by the
 *     library outlives a call.  Templates and records are the scrambled
 *     5776- and 17328-byte forms of fingervein.h.  No fv_ function writes
 *     outside the buffers and sizes it is given.
 *   - No fv_ function opens a file.  Only fv_identify with a thread count
 *     above 1 starts threads, and it has joined them before it returns.
 *   - Structs that grow: every struct that the library fills ends in
 *     reserved space, which the library sets to zero.  A later 1.x release
 *     may give reserved words a meaning, always one whose value 0 means "not
 *     known", and never moves or resizes a field, so that a host built
 *     against 1.x runs with any later 1.y.  Leave reserved space alone.
 *   - Messages never hold template, record or key bytes.
 */
#ifndef FV_HOST_H
#define FV_HOST_H

#include <fingervein/version.h>
#include <stddef.h>
#include <stdint.h>

/** Size in bytes of one template (the scrambled FeatureTemplate). */
#define FV_TEMPLATE_SIZE 5776
/** Size in bytes of one enrolment record: three templates back to back. */
#define FV_RECORD_SIZE 17328
/** Size in bytes of the SmallFeature of a template, the plane that the
 *  coarse search of identification compares (bytes 5128..5767). */
#define FV_SMALL_FEATURE_SIZE 640

/** Marks the exported functions: default visibility in a library whose
 *  other names are hidden. */
#if defined(_WIN32)
#define FV_API
#elif defined(__GNUC__)
#define FV_API __attribute__((visibility("default")))
#else
#define FV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status                                                                   */
/* ------------------------------------------------------------------------ */

/** What a call came to: the one status family of libfingervein and the
 *  libraries beside it (libfingervein_gallery returns it too).
 *
 *  Numbers never change meaning; new codes are only ever appended, so a
 *  host must treat a value it does not know as a failure.  Every code has a
 *  name (fv_status_name: "FV_NO_MATCH") and a text (fv_status_text:
 *  "no match").  A call that returns anything but FV_OK also leaves a
 *  message for its thread that says what and why (fv_last_error). */
typedef enum fv_status {
  FV_OK = 0,                  /**< done: template or record written, or a match */
  FV_NO_MATCH = 1,            /**< identification, verification: no record matched */
  FV_REJECTED = 2,            /**< fusion: the three captures do not agree */
  FV_BLANK_CAPTURE = 3,       /**< a template without any vein pixel (see each function) */
  FV_INVALID_ARGUMENT = 4,    /**< a null pointer, a size or count out of range: nothing done */
  FV_OUT_OF_MEMORY = 5,       /**< working memory could not be allocated: nothing written */
  FV_CORRUPT_TEMPLATE = 6,    /**< a template with wrong markers or CRC: not a template */
  FV_SAME_CAPTURE = 7,        /**< fusion: two of the templates are one capture given twice */
  FV_NOT_FOUND = 8,           /**< no finger of that name, or no file at that path */
  FV_EXISTS = 9,              /**< the name is taken, or the file to create exists */
  FV_CORRUPT_DATA = 10,       /**< a stored row or the file is damaged or tampered with */
  FV_NOT_GALLERY = 11,        /**< the file is not a gallery (not SQLite, or another schema) */
  FV_UNSUPPORTED_FORMAT = 12, /**< a gallery of another format version or record size */
  FV_KEY_FILE = 13,           /**< the key file is missing, not 32 bytes or not mode 0600 */
  FV_KEY_REQUIRED = 14,       /**< the gallery is encrypted and was opened without a key */
  FV_WRONG_KEY = 15,          /**< the key is not the gallery's (or the gallery is plain) */
  FV_READ_ONLY = 16,          /**< the file, or the handle, is read-only */
  FV_NO_SPACE = 17,           /**< no space left on the device, or the file size limit */
  FV_BUSY = 18,               /**< another writer held the gallery past the busy timeout */
  FV_IO_ERROR = 19,           /**< another operating-system or SQLite error */
  FV_NOT_LOCATED = 20,        /**< localisation: no usable finger region in the frame */
  FV_BUFFER_TOO_SMALL = 21,   /**< an output buffer smaller than the result: nothing written */
  FV_NOT_ENROLLED = 22,       /**< enrolment session: fewer than three usable captures */
  FV_CHANGED = 23             /**< the gallery changed since this view of it was taken */
} fv_status;

/** The constant's name of a status, such as "FV_NO_MATCH"; a static string,
 *  never null ("unknown status" for a value not listed above). */
FV_API const char *fv_status_name(fv_status status);

/** A short English description of a status, such as "no match"; a static
 *  string, never null ("unknown status" for a value not listed above). */
FV_API const char *fv_status_text(fv_status status);

/** The message of the latest fv_ call on this thread that returned anything
 *  but FV_OK: which argument, template or record, and why, such as
 *  "width: 50 is below 81", "probe: wrong CRC (damaged, or scrambled with
 *  other template keys)" or "candidates[2]: record 0 is outside 1..1000".
 *  "" when no call on this thread has failed.  A static buffer of this
 *  thread, valid until its next fv_ call; never null.  fv_status_name,
 *  fv_status_text, fv_version*, fv_distance_* and the diagnostics functions
 *  leave it as it is.  The gallery's fvg_last_error keeps its own. */
FV_API const char *fv_last_error(void);

/* ------------------------------------------------------------------------ */
/* Version and build                                                        */
/* ------------------------------------------------------------------------ */

/** Version of the loaded library as "MAJOR.MINOR.PATCH", for example "1.0.0".
 *
 *  A static string: never null, never to be freed.  Compare it with
 *  FV_VERSION_STRING to see whether the library a host runs with is
 *  the one its headers came from. */
FV_API const char *fv_version(void);

/** Version of the loaded library as one number,
 *  FV_VERSION_ENCODE(major, minor, patch).
 *
 *  A host built against version x.y.z runs with a library whose number n
 *  has n / 1000000 == x and n >= FV_VERSION_NUMBER. */
FV_API uint32_t fv_version_number(void);

/** How the loaded library was built (fv_build_info). */
typedef struct fv_build {
  char version[16]; /**< "1.0.0", as fv_version() */
  /** The system the library was built for, as its compiler names it:
   *  "x86_64-linux-gnu", "arm-linux-gnueabihf". */
  char target[48];
  /** The vector kernels in use: "avx2", "sse41", "sse2" (x86-64, the
   *  widest this processor runs among those compiled), "neon" or
   *  "scalar" (plain loops).  Every choice gives the same bytes. */
  char kernels[16];
  /** The kernel sets compiled in, widest first, separated by spaces:
   *  "avx2 sse41 sse2 scalar", "neon scalar". */
  char compiled_kernels[48];
  /** 1 when the template keys are the public defaults that every build
   *  of the project carries unless configured otherwise: anyone can
   *  unscramble such templates.  A deployment builds with keys of its own
   *  (0). */
  int32_t default_keys;
  uint32_t reserved[15]; /**< zero */
} fv_build;

/** Fills *info with how the loaded library was built.  FV_OK, or
 *  FV_INVALID_ARGUMENT for a null info. */
FV_API fv_status fv_build_info(fv_build *info);

/* ------------------------------------------------------------------------ */
/* Diagnostics                                                              */
/* ------------------------------------------------------------------------ */

/* The recognition functions of fingervein.h print progress and timing lines:
 * extraction the average grey value and twelve progress labels,
 * identification its coarse score, candidate count, stage times and, on a
 * match, the decision values (four of these lines hold GBK-encoded Chinese
 * text), fusion its first pairwise distance, and the data-file functions
 * "file open Fail!".  They print them on standard output, as they always
 * have, until the host installs a sink.  The fv_ functions print nothing
 * unless the host installs a sink; with one, fv_extract, fv_fuse,
 * fv_identify and fv_verify send it the same lines as their twins.  All
 * lines pass through the one sink set here. */

/** Receives one diagnostic line.
 *
 *  line    the bytes that standard output would have received for it, its
 *          newline included (the last byte is always '\\n'), followed by a
 *          terminating NUL that length does not count.  The bytes are the
 *          library's own: ASCII, or GBK for the four Chinese lines.  They
 *          are valid during the call only.
 *  length  the number of bytes, newline included.
 *  user    the pointer given to fv_set_diagnostics with this handler.
 *
 *  The handler runs on the thread that made the library call, in the middle
 *  of that call: it must return (no longjmp, no C++ exception), and when the
 *  host calls the library from several threads, it is called from several
 *  threads at once.  It may call any fv_ function, fv_set_diagnostics
 *  included. */
typedef void (*fv_diagnostics_handler)(void *user, const char *line, size_t length);

/** Sets where the library's diagnostic lines go, for the whole process.
 *
 *  handler == NULL                    no sink, the state at load time: the
 *                                     recognition functions of fingervein.h
 *                                     print each line with printf or puts on
 *                                     the C stdout stream, byte for byte and
 *                                     with the buffering of that stream; the
 *                                     fv_ functions print nothing.
 *  handler == fv_diagnostics_stdout   every line on standard output, those
 *                                     of the fv_ functions too.
 *  handler == fv_diagnostics_discard  no line is formatted or printed, by
 *                                     any function.
 *  any other handler                  handler(user, line, length) for each
 *                                     line of every function; nothing
 *                                     reaches standard output.
 *  user is ignored but for a handler of the host.
 *
 *  Threads: the setting is one for the process, and any thread may change it
 *  at any time; handler and user are stored and read as one pair.  Every
 *  call of the library reads the setting once, when it starts, and sends
 *  all of its lines there, so a change made while a call runs takes effect
 *  from the next call on.  After fv_set_diagnostics returns, calls that had
 *  started earlier may therefore still deliver lines to the previous
 *  handler: keep its user data valid until those calls have returned.  A
 *  library that embeds this one (a language binding, a plug-in) leaves the
 *  setting to the program. */
FV_API void fv_set_diagnostics(fv_diagnostics_handler handler, void *user);

/** Standard output as a sink.  Called directly, it writes the length bytes
 *  of line to the C stdout stream. */
FV_API void fv_diagnostics_stdout(void *user, const char *line, size_t length);

/** The sink that drops every line.  Called directly, it does nothing. */
FV_API void fv_diagnostics_discard(void *user, const char *line, size_t length);

/* ------------------------------------------------------------------------ */
/* Results                                                                  */
/* ------------------------------------------------------------------------ */

/* Decision limits of identification, on decision distances (27 x skeleton
 * distance + 73 x direction distance, in units of 2^-24; fv_distance_value
 * gives the weighted mean that the tool and the decision lines print). */
#define FV_MATCH_LIMIT UINT64_C(0x95000000)        /**< 149 x 2^24: at or below matches */
#define FV_REJECT_FIRST_LIMIT UINT64_C(0x9D000000) /**< 157 x 2^24: template 1 above: no match */
/* Fusion limits on the three pairwise distances. */
#define FV_FUSION_FIRST_LIMIT UINT64_C(0x94FFFFFF)  /**< one less than 149 x 2^24 */
#define FV_FUSION_SECOND_LIMIT UINT64_C(0x95FFFFFF) /**< one less than 150 x 2^24 */
/** At most this many records pass the coarse search of one identification. */
#define FV_MAX_CANDIDATES 20
/** fv_identify uses at most this many threads. */
#define FV_MAX_THREADS 64
/** Smallest image width (along the finger) that fv_extract takes. */
#define FV_MIN_WIDTH 81
/** Smallest image height (across the finger) that fv_extract takes. */
#define FV_MIN_HEIGHT 33

/** Extracts the template of an image, as VynorImgExtractFeature does, with
 *  the same template bytes.
 *
 *  image         width x height bytes, line after line; the finger lies
 *                along the width.
 *  FV_OK             template_out holds the template.
 *  FV_BLANK_CAPTURE  template_out holds the template, but it has no vein
 *                    pixel: identification never matches it and fusion
 *                    refuses it.  Ask for another capture.
 *  FV_INVALID_ARGUMENT  image or template_out null, width below
 *                    FV_MIN_WIDTH or height below FV_MIN_HEIGHT: nothing
 *                    written or printed.
 *  FV_OUT_OF_MEMORY  template_out untouched.
 *
 *  VynorImgExtractFeature returns 0 exactly when this returns FV_OK or
 *  FV_BLANK_CAPTURE. */
FV_API fv_status fv_extract(const uint8_t *image, int32_t width, int32_t height,
                            uint8_t *template_out);

/** The acceptance rule a fusion met (fv_fusion_result.rule). */
typedef enum fv_fusion_rule {
  FV_FUSION_CLOSE = 0, /**< accepted: at most one distance above the first limit */
  FV_FUSION_NEAR = 1,  /**< accepted: two or three above the first limit, none above the second */
  FV_FUSION_FAR = 2,   /**< refused: two or three above the first limit, any above the second */
  FV_FUSION_BLANK = 3, /**< refused: capture blank_capture has no vein pixel; no distance */
  FV_FUSION_NOT_DECIDED = 4, /**< no decision: an argument or template refused, or no memory */
  FV_FUSION_SAME_CAPTURE = 5 /**< refused: captures same[0] and same[1] are one; no distance */
} fv_fusion_rule;

/** Details of a fusion (128 bytes). */
typedef struct fv_fusion_result {
  /**@{*/
  /** Decision distances of the pairs (1, 2), (1, 3) and (2, 3), the first
   *  capture of a pair as the probe; 0 when not computed. */
  uint64_t d12, d13, d23;
  /**@}*/
  int32_t rule;          /**< an fv_fusion_rule */
  int32_t blank_capture; /**< 1..3: the first capture without a vein pixel; else 0 */
  /** Accepted: the capture (1..3) stored as template 1, 2 and 3 of the
   *  record (template 1 is the one closest to the other two); else 0s. */
  int32_t order[3];
  /** FV_SAME_CAPTURE: the first two captures (1..3, ascending) that are
   *  one capture; else 0s. */
  int32_t same[2];
  uint32_t reserved[19]; /**< zero */
} fv_fusion_result;

/** Fuses three templates of one finger into an enrolment record, as
 *  VynorFusionFeature does: the same decision and the same record bytes for
 *  three captures.  Unlike VynorFusionFeature, the three templates are only
 *  read (the work is done on private copies, which are wiped).
 *
 *  result   may be null; otherwise it receives the details in every case.
 *  FV_OK             record written.
 *  FV_REJECTED       the distances refuse the set (rule FV_FUSION_FAR).
 *  FV_BLANK_CAPTURE  capture result->blank_capture has no vein pixel.
 *  FV_SAME_CAPTURE   two templates hold the same body (bytes 8..5767): one
 *                    capture given twice, which would fuse with a distance
 *                    of 0 and match where the finger's own captures would
 *                    not.  Nothing compared.
 *  FV_CORRUPT_TEMPLATE  a template has wrong markers or a wrong CRC: not a
 *                    template, damaged, or scrambled with other keys.
 *                    Nothing compared.
 *  FV_INVALID_ARGUMENT  a template or record null, or a record buffer that
 *                    overlaps a template: nothing written.
 *  FV_OUT_OF_MEMORY
 *  On every status but FV_OK and FV_INVALID_ARGUMENT, the record is all
 *  zero, as VynorFusionFeature leaves a refused one. */
FV_API fv_status fv_fuse(const uint8_t *template1, const uint8_t *template2,
                         const uint8_t *template3, uint8_t *record, fv_fusion_result *result);

/** Details of an identification or a verification: the record that reached
 *  the last stage of the cascade (the best after the direction stages);
 *  128 bytes. */
typedef struct fv_match_result {
  /** FV_OK: the matched record (1-based).  FV_NO_MATCH: the record that
   *  reached the last stage and failed.  0 when none did. */
  int32_t record;
  int32_t candidates;         /**< records the coarse search passed on (1..20); 0: none */
  uint32_t best_coarse_score; /**< best coarse score of all records (x 2^20) */
  uint32_t coarse_score;      /**< record's coarse score (x 2^20) */
  uint32_t direction_score;   /**< record's second direction-stage score (x 2^24) */
  /** How many of decision[] were computed: 3, or 1 when template 1 is above
   *  FV_REJECT_FIRST_LIMIT (templates 2 and 3 are then not compared); 0 when
   *  no record reached the last stage.  The others are 0. */
  int32_t decisions;
  uint64_t decision[3]; /**< decision distances of the record's templates 1, 2, 3 */
  /** The decision distance: the smallest of decision[0..decisions-1], so
   *  the record matched exactly when distance <= FV_MATCH_LIMIT; 0 when no
   *  record reached the last stage. */
  uint64_t distance;
  uint32_t reserved[18]; /**< zero */
} fv_match_result;

/** Identifies a probe among count records laid end to end, as
 *  VynorMatchFeature does: the same decision and the same record for a
 *  probe that is a sound template.
 *
 *  threads  how many threads share the coarse search over the records, the
 *           calling thread included: 0 or 1 starts no thread.  The gallery
 *           is cut into contiguous parts of at least 512 records, at most
 *           FV_MAX_THREADS of them; the answer does not depend on the
 *           number.  A thread that cannot be started leaves its part to the
 *           calling thread.
 *  result   receives the details (required).
 *
 *  FV_OK             result->record matched.
 *  FV_NO_MATCH       no record matched; also for count == 0.
 *  FV_CORRUPT_TEMPLATE  the probe has wrong markers or a wrong CRC (random
 *                    bytes, zeros, a damaged file, other template keys):
 *                    nothing compared.  Log it as a fault, not as a person
 *                    who is not enrolled.
 *  FV_BLANK_CAPTURE  the probe has no vein pixel: nothing compared.  Ask
 *                    for another capture.
 *  FV_INVALID_ARGUMENT  probe or result null, records null with count > 0,
 *                    count or threads negative, or more records than the
 *                    address space holds.
 *  FV_OUT_OF_MEMORY
 *  The probe is checked before anything else, also for count == 0.  The
 *  records are not: check them where they are loaded (fv_check_records).
 *
 *  For a sound probe, VynorMatchFeature returns 0 with *matchNumber =
 *  result->record exactly when this returns FV_OK. */
FV_API fv_status fv_identify(const uint8_t *probe, const uint8_t *records, int32_t count,
                             int32_t threads, fv_match_result *result);

/** Verifies a probe against one record (1:1): identification in a gallery
 *  of that one record, with its details; result may be null.  Statuses as
 *  for fv_identify. */
FV_API fv_status fv_verify(const uint8_t *probe, const uint8_t *record, fv_match_result *result);

/* ------------------------------------------------------------------------ */
/* Checks                                                                   */
/* ------------------------------------------------------------------------ */

/** The first fault of one template (fv_template_info.fault). */
typedef enum fv_template_fault {
  FV_TEMPLATE_SOUND = 0,          /**< framed, CRC right, some vein pixel */
  FV_TEMPLATE_NO_HEAD_MARKER = 1, /**< bytes 0 and 1 are not 0xFE 0xFE */
  FV_TEMPLATE_NO_TAIL_MARKER = 2, /**< bytes 5773..5775 are not 0xFA 0xFD 0xFD */
  FV_TEMPLATE_BAD_CRC = 3,        /**< the CRC does not fit the unscrambled body */
  FV_TEMPLATE_NO_VEIN = 4         /**< sound, but without any vein pixel */
} fv_template_fault;

/** What fv_check_template found in one template (32 bytes). */
typedef struct fv_template_info {
  int32_t fault;        /**< an fv_template_fault, the first in the order listed */
  uint16_t stored_crc;  /**< the CRC-16 in bytes 5771 (high) and 5772 (low) */
  uint16_t body_crc;    /**< the CRC-16 of the body (bytes 8..5767) unscrambled */
  int32_t vein_pixels;  /**< vein pixels of the unscrambled VeinMap, 0..10240 */
  uint32_t reserved[5]; /**< zero */
} fv_template_info;

/** What fv_check_template found in a template or a record. */
typedef struct fv_template_check {
  int32_t templates;        /**< 1 for a template, 3 for a record */
  int32_t first_fault;      /**< 1-based template with the first fault; 0: none */
  fv_template_info info[3]; /**< one per template; unused ones are zero */
  uint32_t reserved[8];     /**< zero */
} fv_template_check;

/** Checks a stored template (size 5776) or enrolment record (size 17328):
 *  the frame markers, the CRC-16 of the body once unscrambled, and the vein
 *  pixels.  The recognition functions of fingervein.h do not look at markers
 *  or CRC, so there a damaged file would just be a non-match.
 *
 *  check    may be null; otherwise it receives every template's findings.
 *  FV_OK                every template sound.
 *  FV_CORRUPT_TEMPLATE  a template has wrong markers or a wrong CRC:
 *                       damaged, not a template, or written with other
 *                       template keys.  (An all-zero record, which a
 *                       refused fusion leaves, is one.)
 *  FV_BLANK_CAPTURE     all framed with right CRCs, but a template has no
 *                       vein pixel.
 *  FV_INVALID_ARGUMENT  data null, or size neither 5776 nor 17328.
 *  No memory is allocated; the unscrambled bytes never leave the call. */
FV_API fv_status fv_check_template(const uint8_t *data, size_t size, fv_template_check *check);

/** Checks count records laid end to end, each as fv_check_template checks
 *  one, and stops at the first that is not sound: *record (may be null)
 *  receives its 1-based number, or 0 when all are sound.
 *
 *  FV_OK                every record sound.
 *  FV_CORRUPT_TEMPLATE  record *record has a template with wrong markers or
 *                       a wrong CRC (fv_last_error names the template and
 *                       the fault).
 *  FV_BLANK_CAPTURE     record *record is framed, but a template has no
 *                       vein pixel.
 *  FV_INVALID_ARGUMENT  records null with count > 0, count negative. */
FV_API fv_status fv_check_records(const uint8_t *records, int32_t count, int32_t *record);

/* ------------------------------------------------------------------------ */
/* Split search                                                             */
/* ------------------------------------------------------------------------ */

/* Identification of a gallery held in parts, in three calls, with the
 * answer of fv_identify on the whole gallery:
 *
 *   1. fv_coarse_scores of the probe on every part, where the part lives:
 *      the coarse score of each record, 4 bytes per record (or
 *      fv_coarse_scores_small on a part held as SmallFeatures alone);
 *   2. fv_select_candidates on all scores of the gallery in record order:
 *      the at most 20 candidates, with the cascade's own order and count;
 *   3. fv_identify_candidates on the candidates' records, fetched from
 *      their parts.
 *
 * Step 1 costs what the coarse search of one identification costs per
 * record; steps 2 and 3 do not depend on where the parts are.  These calls
 * print no diagnostic line.  Each checks the probe as fv_identify does. */

/** One candidate of a split search: a record of the whole gallery and its
 *  coarse score. */
typedef struct fv_candidate {
  uint32_t score;  /**< coarse score, x 2^20 */
  uint32_t record; /**< 1-based record number in the whole gallery */
} fv_candidate;

/** The coarse score (x 2^20) of the probe against template 1 of each of
 *  count records laid end to end: scores[i] for record i (0-based), as the
 *  cascade of fv_identify scores it.
 *
 *  FV_OK             scores[0..count-1] written (nothing for count == 0).
 *  FV_CORRUPT_TEMPLATE, FV_BLANK_CAPTURE  the probe is not a sound
 *                    template (as for fv_identify): nothing compared or
 *                    written.  The probe is checked first, also for
 *                    count == 0, so that call tells a host whether a probe
 *                    is worth sending out.
 *  FV_INVALID_ARGUMENT  probe or scores null, records null with count > 0,
 *                    count negative. */
FV_API fv_status fv_coarse_scores(const uint8_t *probe, const uint8_t *records, int32_t count,
                                  uint32_t *scores);

/** The same coarse scores from the SmallFeatures alone: small_features
 *  holds count planes of FV_SMALL_FEATURE_SIZE bytes end to end, plane i
 *  being bytes 5128..5767 of template 1 of record i as stored (scrambled),
 *  and scores[i] receives what fv_coarse_scores gives for that record.  For
 *  a host that keeps these 640 bytes a record in memory to search, and
 *  reads a whole record only for the at most 20 candidates.  Statuses as
 *  for fv_coarse_scores. */
FV_API fv_status fv_coarse_scores_small(const uint8_t *probe, const uint8_t *small_features,
                                        int32_t count, uint32_t *scores);

/** The candidates of an identification, from the coarse scores of all count
 *  records of the gallery in record order (scores[i] of record number
 *  i + 1): candidates[0..*k-1] receive the record numbers and coarse scores
 *  of the records that go on, in the cascade's order (equal scores fall as
 *  in fv_identify).  candidates holds FV_MAX_CANDIDATES entries.
 *
 *  FV_OK             1 <= *k <= 20.
 *  FV_NO_MATCH       count == 0: *k = 0.
 *  FV_INVALID_ARGUMENT  a pointer null (scores may be null for count == 0),
 *                    count negative.
 *  FV_OUT_OF_MEMORY  (it needs 8 bytes of working memory per record) */
FV_API fv_status fv_select_candidates(const uint32_t *scores, int32_t count,
                                      fv_candidate *candidates, int32_t *k);

/** The rest of the identification on the k candidates of
 *  fv_select_candidates: records holds their k records end to end, in the
 *  order of candidates; count is the number of records of the whole
 *  gallery, as given to fv_select_candidates.  result (required) names
 *  records by the candidates' record numbers.  Statuses as for
 *  fv_identify; FV_INVALID_ARGUMENT also for k outside 1..20 and for a
 *  candidate's record number outside 1..count. */
FV_API fv_status fv_identify_candidates(const uint8_t *probe, const uint8_t *records,
                                        const fv_candidate *candidates, int32_t k, int32_t count,
                                        fv_match_result *result);

/* ------------------------------------------------------------------------ */
/* Distances                                                                */
/* ------------------------------------------------------------------------ */

/* A decision distance is an integer: 27 x skeleton distance + 73 x
 * direction distance, in units of 2^-24 (fv_match_result.distance,
 * FV_MATCH_LIMIT).  People read it as the weighted mean 0.27 x skeleton +
 * 0.73 x direction, the distance divided by 100 x 2^24: the match limit is
 * 1.49.  The tool, its plots and the Python package print that value; the
 * tool's score file holds it negated (higher means more alike). */

/** A decision distance as the value people read: distance / (100 x 2^24),
 *  in double precision (FV_MATCH_LIMIT gives 1.49).  The decision lines of
 *  identification print it rounded through single precision, as they
 *  always have. */
FV_API double fv_distance_value(uint64_t distance);

/** The decision distance of a value: value x 100 x 2^24, rounded to the
 *  nearest integer; 0 for a value below 0 or not a number, UINT64_MAX for
 *  one beyond it.  fv_distance_from_value(fv_distance_value(d)) == d for
 *  every distance below 2^44, far above any decision distance (at most
 *  427 x 2^24). */
FV_API uint64_t fv_distance_from_value(double value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FV_HOST_H */
