/** @file
 * host.h - host interface of libfingervein.
 *
 * fingervein.h declares the recognition functions: their names, results and
 * diagnostic lines are fixed, so that hosts written for them keep working.
 * This header adds what a host application needs around them, as functions
 * of their own, all named fv_*:
 *
 *   Version      the version macros of the headers (fingervein/version.h)
 *                and fv_version() / fv_version_number() for the library
 *                that is loaded at run time.
 *   Diagnostics  where the library's diagnostic lines go: standard output
 *                (the default), a handler of the host, or nowhere.
 *   Results      fv_status, and extraction, fusion, identification and
 *                verification that say what happened: fv_extract, fv_fuse,
 *                fv_identify (with a thread count), fv_verify.  Each takes
 *                the same decision as its twin of fingervein.h, on every
 *                input, through the same code.
 *   Checks       fv_check_template: framing, CRC and vein pixels of a
 *                template or a record, to tell a damaged file from a real
 *                non-match.
 *   Split search identification of a gallery held in parts (threads,
 *                processes, machines): fv_coarse_scores on every part,
 *                fv_select_candidates over all scores, fv_identify_candidates
 *                on the chosen records: the answer of VynorMatchFeature on
 *                the whole gallery.
 *
 * Conventions
 *   - Plain C: the header compiles as C99 and as C++, with C linkage.
 *   - Every fv_ function may be called from any thread at any time, unless
 *     its comment says otherwise.
 *   - Results and buffers follow fingervein.h: the caller owns every buffer,
 *     and nothing allocated by the library outlives a call.  Templates and
 *     records are the scrambled 5776- and 17328-byte forms of fingervein.h.
 *   - No fv_ function opens a file.  Only fv_identify with a thread count
 *     above 1 starts threads, and it has joined them before it returns.
 */
#ifndef FINGERVEIN_HOST_H
#define FINGERVEIN_HOST_H

#include <fingervein/fingervein.h>
#include <fingervein/version.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Version                                                                  */
/* ------------------------------------------------------------------------ */

/** Version of the loaded library as "MAJOR.MINOR.PATCH", for example "1.0.0".
 *
 *  A static string: never null, never to be freed.  Compare it with
 *  FINGERVEIN_VERSION_STRING to see whether the library a host runs with is
 *  the one its headers came from. */
FV_API const char *fv_version(void);

/** Version of the loaded library as one number,
 *  FINGERVEIN_VERSION_ENCODE(major, minor, patch).
 *
 *  A host built against version x.y.z runs with a library whose number n
 *  has n / 1000000 == x and n >= FINGERVEIN_VERSION_NUMBER. */
FV_API uint32_t fv_version_number(void);

/* ------------------------------------------------------------------------ */
/* Diagnostics                                                              */
/* ------------------------------------------------------------------------ */

/* The recognition functions print progress and timing lines: extraction the
 * average grey value and twelve progress labels, identification its coarse
 * score, candidate count, stage times and, on a match, the decision values
 * (four of these lines hold GBK-encoded Chinese text), fusion its first
 * pairwise distance, and the data-file functions "file open Fail!".  The fv_
 * functions below that run the same work print the same lines.  All of them
 * pass through one sink, set here. */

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
 *  handler == fv_diagnostics_stdout   standard output, the default: the
 *                                     library prints each line itself with
 *                                     printf or puts on the C stdout stream,
 *                                     byte for byte and with the buffering
 *                                     of that stream, as if no sink existed.
 *                                     user is ignored.
 *  handler == NULL                    no line is formatted or printed.
 *  any other handler                  handler(user, line, length) for each
 *                                     line; nothing reaches standard output.
 *
 *  Threads: the setting is one for the process, and any thread may change it
 *  at any time; handler and user are stored and read as one pair.  Every
 *  call of the library reads the setting once, when it starts, and sends
 *  all of its lines there, so a change made while a call runs takes effect
 *  from the next call on.  After fv_set_diagnostics returns, calls that had
 *  started earlier may therefore still deliver lines to the previous
 *  handler: keep its user data valid until those calls have returned.
 *
 *  The setting is the library's only state besides the AES round-key table
 *  of fingervein.h; the recognition functions stay reentrant. */
FV_API void fv_set_diagnostics(fv_diagnostics_handler handler, void *user);

/** The default sink, as a handler: pass it to fv_set_diagnostics to restore
 *  standard output.  Called directly, it writes the length bytes of line to
 *  the C stdout stream. */
FV_API void fv_diagnostics_stdout(void *user, const char *line, size_t length);

/* ------------------------------------------------------------------------ */
/* Results                                                                  */
/* ------------------------------------------------------------------------ */

/** What a call of the host interface came to. */
typedef enum fv_status {
  FV_OK = 0,               /**< done: template or record written, or a match */
  FV_NO_MATCH = 1,         /**< identification, verification: no record matched */
  FV_REJECTED = 2,         /**< fusion: the three captures do not agree */
  FV_BLANK_CAPTURE = 3,    /**< a template without any vein pixel (see each function) */
  FV_INVALID_ARGUMENT = 4, /**< a null pointer, a size or count out of range: nothing done */
  FV_OUT_OF_MEMORY = 5,    /**< working memory could not be allocated: nothing written */
  FV_CORRUPT_TEMPLATE = 6  /**< fv_check_template: wrong markers or CRC */
} fv_status;

/** A short English description of a status, such as "no match"; a static
 *  string, never null ("unknown status" for a value not listed above). */
FV_API const char *fv_status_text(fv_status status);

/* Decision limits of identification, on decision distances (27 x skeleton
 * distance + 73 x direction distance, in units of 2^-24; divide by
 * 100 x 2^24 for the weighted mean that the decision lines print). */
#define FV_MATCH_LIMIT UINT64_C(0x95000000)        /**< 149 x 2^24: at or below matches */
#define FV_REJECT_FIRST_LIMIT UINT64_C(0x9D000000) /**< 157 x 2^24: template 1 above: no match */
/* Fusion limits on the three pairwise distances. */
#define FV_FUSION_FIRST_LIMIT UINT64_C(0x94FFFFFF)  /**< one less than 149 x 2^24 */
#define FV_FUSION_SECOND_LIMIT UINT64_C(0x95FFFFFF) /**< one less than 150 x 2^24 */
/** At most this many records pass the coarse search of one identification. */
#define FV_MAX_CANDIDATES 20
/** fv_identify uses at most this many threads. */
#define FV_MAX_THREADS 64

/** Extracts the template of an image, as VynorImgExtractFeature does, with
 *  the same template bytes and the same diagnostic lines.
 *
 *  FV_OK             template_out holds the template.
 *  FV_BLANK_CAPTURE  template_out holds the template, but it has no vein
 *                    pixel: identification never matches it and fusion
 *                    refuses it.  Ask for another capture.
 *  FV_INVALID_ARGUMENT  image or template_out null, width < 81 or
 *                    height < 33: nothing written or printed.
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
  FV_FUSION_NOT_DECIDED = 4 /**< no decision: invalid argument or out of memory */
} fv_fusion_rule;

/** Details of a fusion. */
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
} fv_fusion_result;

/** Fuses three templates of one finger into an enrolment record, as
 *  VynorFusionFeature does: the same decision, the same record bytes and
 *  the same diagnostic line.  Unlike VynorFusionFeature, the three templates
 *  are only read (the work is done on private copies, which are wiped); one
 *  buffer passed twice is fused as two copies of it, as VynorFusionFeature
 *  fuses it.
 *
 *  result   may be null; otherwise it receives the details in every case.
 *  FV_OK             record written.
 *  FV_REJECTED       the distances refuse the set (rule FV_FUSION_FAR).
 *  FV_BLANK_CAPTURE  capture result->blank_capture has no vein pixel.
 *  FV_INVALID_ARGUMENT  a template or record null, or a record buffer that
 *                    overlaps a template (refused as VynorFusionFeature
 *                    refuses it): nothing written.
 *  FV_OUT_OF_MEMORY
 *  On every status but FV_OK and FV_INVALID_ARGUMENT, the record is all
 *  zero, as VynorFusionFeature leaves it. */
FV_API fv_status fv_fuse(const uint8_t *template1, const uint8_t *template2,
                         const uint8_t *template3, uint8_t *record, fv_fusion_result *result);

/** Details of an identification or a verification: the record that reached
 *  the last stage of the cascade (the best after the direction stages). */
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
} fv_match_result;

/** Identifies a probe among count records laid end to end, as
 *  VynorMatchFeature does: the same decision, the same record and the same
 *  diagnostic lines (their times aside).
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
 *  FV_BLANK_CAPTURE  the probe has no vein pixel: nothing compared.
 *  FV_INVALID_ARGUMENT  probe or result null, records null with count > 0,
 *                    count or threads negative, or more records than the
 *                    address space holds.
 *  FV_OUT_OF_MEMORY
 *
 *  VynorMatchFeature returns 0 with *matchNumber = result->record exactly
 *  when this returns FV_OK. */
FV_API fv_status fv_identify(const uint8_t *probe, const uint8_t *records, int32_t count,
                             int32_t threads, fv_match_result *result);

/** Verifies a probe against one record (1:1): identification in a gallery
 *  of that one record, VynorMatchFeature(probe, record, 1, ...), with its
 *  details; result may be null.  Statuses as for fv_identify. */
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

/** What fv_check_template found in one template. */
typedef struct fv_template_info {
  int32_t fault;       /**< an fv_template_fault, the first in the order listed */
  uint16_t stored_crc; /**< the CRC-16 in bytes 5771 (high) and 5772 (low) */
  uint16_t body_crc;   /**< the CRC-16 of the body (bytes 8..5767) unscrambled */
  int32_t vein_pixels; /**< vein pixels of the unscrambled VeinMap, 0..10240 */
} fv_template_info;

/** What fv_check_template found in a template or a record. */
typedef struct fv_template_check {
  int32_t templates;        /**< 1 for a template, 3 for a record */
  int32_t first_fault;      /**< 1-based template with the first fault; 0: none */
  fv_template_info info[3]; /**< one per template; unused ones are zero */
} fv_template_check;

/** Checks a stored template (size 5776) or enrolment record (size 17328):
 *  the frame markers, the CRC-16 of the body once unscrambled, and the vein
 *  pixels.  The recognition functions do not look at markers or CRC, so a
 *  damaged file would otherwise just be a non-match.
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

/* ------------------------------------------------------------------------ */
/* Split search                                                             */
/* ------------------------------------------------------------------------ */

/* Identification of a gallery held in parts, in three calls, with the
 * answer of VynorMatchFeature on the whole gallery:
 *
 *   1. fv_coarse_scores of the probe on every part, where the part lives:
 *      the coarse score of each record, 4 bytes per record;
 *   2. fv_select_candidates on all scores of the gallery in record order:
 *      the at most 20 candidates, with the cascade's own order and count;
 *   3. fv_identify_candidates on the candidates' records, fetched from
 *      their parts.
 *
 * Step 1 costs what the coarse search of one identification costs per
 * record; steps 2 and 3 do not depend on where the parts are.  These calls
 * print no diagnostic line. */

/** The coarse score (x 2^20) of the probe against template 1 of each of
 *  count records laid end to end: scores[i] for record i (0-based), as the
 *  cascade of VynorMatchFeature scores it.
 *
 *  FV_OK             scores[0..count-1] written (nothing for count == 0).
 *  FV_BLANK_CAPTURE  the probe has no vein pixel and never matches:
 *                    nothing compared or written.  The probe is checked
 *                    first, also for count == 0, so that call tells a
 *                    host whether a probe is worth sending out.
 *  FV_INVALID_ARGUMENT  probe or scores null, records null with count > 0,
 *                    count negative. */
FV_API fv_status fv_coarse_scores(const uint8_t *probe, const uint8_t *records, int32_t count,
                                  uint32_t *scores);

/** The candidates of an identification, from the coarse scores of all count
 *  records of the gallery in record order (scores[i] of record number
 *  i + 1): candidates[0..*k-1] receive the record numbers and coarse scores
 *  of the records that go on, in the cascade's order (equal scores fall as
 *  in VynorMatchFeature).  candidates holds FV_MAX_CANDIDATES entries.
 *
 *  FV_OK             1 <= *k <= 20.
 *  FV_NO_MATCH       count == 0: *k = 0.
 *  FV_INVALID_ARGUMENT  a pointer null (scores may be null for count == 0),
 *                    count negative.
 *  FV_OUT_OF_MEMORY  (it needs 8 bytes of working memory per record) */
FV_API fv_status fv_select_candidates(const uint32_t *scores, int32_t count,
                                      CoarseCandidate *candidates, int32_t *k);

/** The rest of the identification on the k candidates of
 *  fv_select_candidates: records holds their k records end to end, in the
 *  order of candidates.  result (required) names records by the
 *  candidates' record numbers.  Statuses as for fv_identify;
 *  FV_INVALID_ARGUMENT also for k outside 1..20. */
FV_API fv_status fv_identify_candidates(const uint8_t *probe, const uint8_t *records,
                                        const CoarseCandidate *candidates, int32_t k,
                                        fv_match_result *result);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FINGERVEIN_HOST_H */
