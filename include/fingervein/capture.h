/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/** @file
 * capture.h - public interface of libfingervein_capture: what a terminal
 * does between its sensor and the recognition library.
 *
 *   Localisation  fvc_locate: a full frame in, the crop that extraction
 *                 expects out (the finger and only the finger, along the
 *                 width, at a scale set by the finger's width), with its
 *                 geometry, a confidence and, on failure, the reason.
 *   Quality       fvc_assess: a capture's quality from 0 to 100 and one
 *                 reason a person can act on ("too dark", "hold the finger
 *                 still", ...), with the template extracted on the way.
 *   Enrolment     fvc_enrol_begin, fvc_enrol_add, fvc_enrol_add_template,
 *                 fvc_enrol_end, fvc_enrol_free: a session that takes one
 *                 capture after another, answers each with its quality and
 *                 the session's state, and ends with an enrolment record
 *                 fused from the three captures that agree best, or a
 *                 refusal with its reason.
 *
 * The library calls libfingervein through its host interface (fv_extract,
 * fv_fuse, fv_check_template): templates and records are the library's own,
 * byte for byte, and every record a session writes is one that fv_fuse (and
 * so VynorFusionFeature) accepted for its three captures.
 *
 * Conventions (those of host.h):
 *   - Plain C (C99 and C++), fvc_ and FVC_ names, and the fv_status family
 *     of host.h, which this header includes.  A call that returns anything
 *     but FV_OK leaves a message for its thread (fvc_last_error), naming the
 *     argument and the cause, never holding image, template or record bytes.
 *   - Buffers: the caller owns every buffer it passes; nothing is written
 *     outside the buffers and sizes given.  A session is the library's
 *     until fvc_enrol_free, which wipes every template and record it held.
 *   - Frames are 8-bit grey, width x height bytes, line after line, no
 *     padding; each side at most FVC_MAX_FRAME_SIDE.
 *   - Threads: every function may be called from any thread.  Calls on one
 *     session are serialised by the session (one waits for another); calls
 *     on distinct sessions, and all other calls, run independently.  No
 *     call starts a thread or opens a file; nothing prints.
 *   - Structs that the library fills end in reserved space, which it sets
 *     to zero; a later 1.x gives reserved words a meaning whose 0 is "not
 *     known" and never moves a field.
 *   - Integer arithmetic: the same frame gives the same crop, quality and
 *     template on every platform.
 */
#ifndef FINGERVEIN_CAPTURE_H
#define FINGERVEIN_CAPTURE_H

#include <fingervein/host.h>
#include <stddef.h>
#include <stdint.h>

/** Marks the exported functions. */
#if defined(__GNUC__)
#define FVC_API __attribute__((visibility("default")))
#else
#define FVC_API
#endif

/** Largest side of a frame, in pixels. */
#define FVC_MAX_FRAME_SIDE 8192
/** Least crop that extraction accepts: 81 pixels along the finger
 *  (FV_MIN_WIDTH)... */
#define FVC_MIN_CROP_WIDTH 81
/** ... and 33 across it (FV_MIN_HEIGHT). */
#define FVC_MIN_CROP_HEIGHT 33
/** A crop never holds more than this many bytes for a width x height
 *  frame: a buffer of this size always suffices for fvc_locate. */
#define FVC_CROP_BOUND(width, height) (2u * (width) * (height) + 256u)

#ifdef __cplusplus
extern "C" {
#endif

/** "1.0.0": the version of this library (released with libfingervein). */
FVC_API const char *fvc_version(void);

/** The message of the latest fvc_ call on this thread that did not return
 *  FV_OK, such as "frame: null pixels for 320 x 240" or "crop: 2000 bytes,
 *  the crop needs 6045"; "" when none has failed.  A static buffer of this
 *  thread, valid until its next fvc_ call; never null.  fvc_version,
 *  fvc_reason_text and the other text functions leave it as it is. */
FVC_API const char *fvc_last_error(void);

/* ------------------------------------------------------------------------ */
/* Localisation                                                             */
/* ------------------------------------------------------------------------ */

/** Why no crop was made (fvc_geometry.reason). */
typedef enum fvc_locate_reason {
  FVC_LOCATED = 0,            /**< a crop was made */
  FVC_NO_FINGER_FOUND = 1,    /**< nothing finger-like against the background */
  FVC_FINGER_TOO_SMALL = 2,   /**< crop below 81 x 33, or a sliver of the frame */
  FVC_EDGES_INCONSISTENT = 3, /**< edges not sustained, crossing, or tilted beyond 30 degrees */
  FVC_FINGER_FILLS_FRAME = 4  /**< fills the frame across, less than two heights of it seen */
} fvc_locate_reason;

/** How the frame was turned so that the finger runs along the width. */
typedef enum fvc_turn {
  FVC_TURN_NONE = 0,          /**< the finger runs along the frame's width */
  FVC_TURN_ANTICLOCKWISE = 1, /**< along the height, turned a quarter anticlockwise */
  FVC_TURN_CLOCKWISE = 2      /**< along the height, turned a quarter clockwise */
} fvc_turn;

/** What fvc_locate found (256 bytes).  Positions are in the turned frame
 *  (turned_width x turned_height; the frame itself for FVC_TURN_NONE);
 *  pixel centres lie at integer coordinates, Q16 values are x 65536.  A
 *  failed localisation fills what its analysis reached (the turn and size
 *  always; the span, width and lines when fitted is 1). */
typedef struct fvc_geometry {
  int32_t reason;       /**< an fvc_locate_reason */
  int32_t width;        /**< crop width (along the finger), 0 without a crop */
  int32_t height;       /**< crop height (across the finger) */
  int32_t confidence;   /**< 0..100: share of the finger's visible span whose edges were found */
  int32_t turn;         /**< an fvc_turn */
  int32_t turned_width;  /**< width of the turned frame */
  int32_t turned_height; /**< height of the turned frame */
  int32_t fitted;       /**< 1: the span, widths, lines and angle below are valid */
  int32_t first_column; /**< the finger's visible span: its first column */
  int32_t last_column;  /**< ... and its last column (inclusive) */
  int32_t finger_width;    /**< median vertical width of the finger, pixels */
  int32_t finger_across;   /**< width across its midline, pixels: the crop's scale */
  int32_t upper_at_border; /**< 1: the finger reaches beyond the upper border */
  int32_t lower_at_border; /**< 1: ... beyond the lower border */
  int32_t tip;             /**< fingertip in the frame: 0 none, 1 left end, 2 right end */
  int32_t anchor;          /**< crop centre: 0 frame's middle, 1 moved to the span's start,
                                2 to its end, 3 the middle of a short span */
  int32_t cos_q16;         /**< cos of the midline's angle (y grows downwards) */
  int32_t sin_q16;         /**< sin of the midline's angle */
  int64_t centre_x_q16; /**< crop centre on the midline: x */
  int64_t centre_y_q16; /**< crop centre: y */
  int64_t upper_y0_q16;    /**< upper edge y(x) = (y0 + slope * x) / 65536: y0 */
  int64_t upper_slope_q16; /**< upper edge: slope */
  int64_t lower_y0_q16;    /**< lower edge: y0 */
  int64_t lower_slope_q16; /**< lower edge: slope */
  int64_t midline_y0_q16;    /**< midline: y0 */
  int64_t midline_slope_q16; /**< midline: slope */
  uint32_t reserved[30]; /**< zero */
} fvc_geometry;

/** Locates the finger in a width x height frame and writes its crop
 *  (geometry->width x geometry->height bytes, line after line) to crop.
 *
 *  crop       the crop's buffer, crop_size bytes; NULL with crop_size 0
 *             asks for the geometry alone (the crop's size, to allocate
 *             it; a second call writes it).  FVC_CROP_BOUND(width,
 *             height) bytes always suffice.
 *  geometry   receives the geometry in every case (required).
 *
 *  FV_OK                located; the crop written unless crop was NULL.
 *  FV_NOT_LOCATED       no usable finger region: geometry->reason says why,
 *                       fvc_last_error in words.  Nothing written to crop.
 *  FV_BUFFER_TOO_SMALL  located, but crop_size is below the crop's size:
 *                       nothing written to crop; geometry has the size.
 *  FV_INVALID_ARGUMENT  geometry null, frame null, a side below 1 or above
 *                       FVC_MAX_FRAME_SIDE, or crop null with crop_size > 0.
 *  FV_OUT_OF_MEMORY */
FVC_API fv_status fvc_locate(const uint8_t *frame, int32_t width, int32_t height, uint8_t *crop,
                             size_t crop_size, fvc_geometry *geometry);

/** A short English description of a localisation reason ("no finger
 *  found"); a static string, never null. */
FVC_API const char *fvc_locate_reason_text(int32_t reason);

/* ------------------------------------------------------------------------ */
/* Quality                                                                  */
/* ------------------------------------------------------------------------ */

/** What a person should do about a capture (fvc_quality.reason).  Every
 *  reason but FVC_REASON_OK means: take this capture again. */
typedef enum fvc_reason {
  FVC_REASON_OK = 0,           /**< "good capture" */
  FVC_REASON_PLACE_AGAIN = 1,  /**< "place the finger again": tilted, edges lost, veins faint */
  FVC_REASON_NOT_FULLY_ON = 2, /**< "finger not fully on the sensor": part of it outside */
  FVC_REASON_TOO_DARK = 3,     /**< "too dark" */
  FVC_REASON_TOO_BRIGHT = 4,   /**< "too bright": saturated areas */
  FVC_REASON_HOLD_STILL = 5, /**< "hold the finger still": blurred, or moved since the last frame */
  FVC_REASON_PRESS_LESS = 6, /**< "press less hard": blanched areas without veins */
  FVC_REASON_NO_FINGER = 7   /**< "no finger" */
} fvc_reason;

/** The text of a reason, byte for byte as listed above ("too dark"); a
 *  static string, never null ("unknown reason" otherwise). */
FVC_API const char *fvc_reason_text(int32_t reason);

/** fvc_assess's flags. */
#define FVC_IMAGE_IS_CROP 1u /**< the image is already the finger's crop: not located */

/** A score below this asks for the capture to be taken again (the reason
 *  is then not FVC_REASON_OK). */
#define FVC_RETAKE_BELOW 20

/** The quality of one capture (256 bytes).  Each measure has a mark from 0
 *  to 100 (marks[]); the score is the product of the marks, scaled to
 *  0..100, and the reason names the lowest mark when the score is below
 *  FVC_RETAKE_BELOW or a mark is 0.  Measures that were not reached (no
 *  finger located, nothing extracted) are 0. */
typedef struct fvc_quality {
  int32_t score;         /**< 0..100 */
  int32_t reason;        /**< an fvc_reason */
  int32_t located;       /**< 1: the finger was located (always 1 for a crop) */
  int32_t extracted;     /**< 1: a template was extracted (and written, when asked) */
  int32_t locate_reason; /**< fvc_locate_reason when located is 0 */
  int32_t confidence;    /**< localisation's confidence, 0..100 (100 for a crop) */
  /** The finger's width across, per mille of the frame's side across it
   *  (0 for a crop). */
  int32_t finger_share;
  /** The crop's length, per mille of the length the finger's width asks
   *  for (1000: the whole crop lies on the finger; less: part of the finger
   *  is outside the frame).  1000 for a crop. */
  int32_t length_share;
  int32_t tilt_millidegrees; /**< the finger's angle in the frame, signed */
  int32_t mean_grey;         /**< mean grey inside the crop, 0..255 */
  int32_t dark_permille;     /**< crop pixels at grey 16 or below, per mille */
  int32_t bright_permille;   /**< crop pixels at grey 250 or above, per mille */
  int32_t contrast;          /**< grey spread: 95th less 5th percentile of the crop */
  /** Sharpness: fine against coarse detail across the finger (mean
   *  absolute second differences at 1/24 of the crop's height and at four
   *  times that), per mille; the finger's rounded profile alone gives 62, a
   *  blurred capture little more. */
  int32_t sharpness;
  int32_t vein_pixels; /**< skeleton pixels of the template, 0..10240 */
  int32_t vein_spread; /**< of the template's 40 cells (16 x 16 each), those with veins */
  /** Per mille of the crop's length that is blanched: brighter than the
   *  finger's median by a quarter and without veins. */
  int32_t blanched_permille;
  int32_t motion_known; /**< 1: a previous frame was given, motion below is measured */
  /** How far the finger moved since the previous frame: the crop centre's
   *  shift plus the angle's change over half the crop's length, per mille
   *  of the finger's width across. */
  int32_t motion_permille;
  /** The marks, 0..100, in this order: localisation, placement (share,
   *  length, tilt), exposure, contrast, sharpness, veins, blanching,
   *  motion. */
  int32_t marks[8];
  int32_t centre_x_q8;   /**< crop centre in the frame's own coordinates, x 256 */
  int32_t centre_y_q8;   /**< (not turned; for the motion of the next frame) */
  int32_t turn;          /**< fvc_turn of the localisation */
  int32_t finger_across; /**< the finger's width across, pixels (0 for a crop) */
  uint32_t reserved[33]; /**< zero */
} fvc_quality;

/** Assesses one capture: locates the finger (unless flags has
 *  FVC_IMAGE_IS_CROP), extracts its template from the crop and measures
 *  what both saw.
 *
 *  previous      the quality of the frame just before this one from the
 *                same placement of the finger (a sensor's stream), to see
 *                whether the finger moved; may be null.
 *  template_out  may be null; otherwise FV_TEMPLATE_SIZE bytes that
 *                receive the template when quality->extracted is 1 (a
 *                template without vein pixels included).
 *  quality       receives the quality (required).
 *
 *  FV_OK                assessed (also for a capture to be taken again and
 *                       for a frame without a finger: see quality->reason).
 *  FV_INVALID_ARGUMENT  image or quality null, a side below 1 or above
 *                       FVC_MAX_FRAME_SIDE, unknown flags; for a crop, a
 *                       size below 81 x 33.  Nothing written.
 *  FV_OUT_OF_MEMORY */
FVC_API fv_status fvc_assess(const uint8_t *image, int32_t width, int32_t height, uint32_t flags,
                             const fvc_quality *previous, uint8_t *template_out,
                             fvc_quality *quality);

/** The quality of a template alone (FV_TEMPLATE_SIZE bytes), from its
 *  veins: what a host that extracts its own templates can still tell.  The
 *  measures of the image are not known (confidence 100, the image's marks
 *  100).  FV_OK; FV_CORRUPT_TEMPLATE (wrong markers or CRC: quality zero,
 *  reason FVC_REASON_PLACE_AGAIN); FV_INVALID_ARGUMENT for a null
 *  argument. */
FVC_API fv_status fvc_assess_template(const uint8_t *template_in, fvc_quality *quality);

/* ------------------------------------------------------------------------ */
/* Enrolment sessions                                                       */
/* ------------------------------------------------------------------------ */

/* A session collects up to max_captures captures of one finger.  After each
 * capture that is fit to use, it tries the fusion of every triple that
 * includes it with two earlier ones, the triples of the best-quality pairs
 * first, and keeps the accepted fusion whose three decision distances add
 * up to the least.  A fusion call tells three pairwise distances, and the
 * fusion's rule depends on nothing else; so the session calls fv_fuse for
 * a triple only while one of its distances is unknown, or to write the
 * record of a triple that the rule accepts and that beats the kept one; a
 * triple that the known distances refuse is never fused.  Every capture
 * makes at most FVC_FUSIONS_PER_CAPTURE fusion calls; a session of six
 * captures makes at most 20 (every triple of six).
 *
 * A capture is not used when its quality asks for it to be taken again,
 * when its template repeats an earlier capture's (one capture given twice),
 * or when it is far from all the others (decision distance above
 * FVC_OTHER_FINGER_DISTANCE from each of at least two earlier captures
 * that agree with each other): another finger, or one placed quite
 * differently. */

/** Most captures one session takes. */
#define FVC_MAX_CAPTURES 16
/** Most fusion calls one capture makes. */
#define FVC_FUSIONS_PER_CAPTURE 10
/** A capture farther than this from every other (decision distance, units
 *  of 2^-24: 2.0 as fv_distance_value reads it) is not of this finger. */
#define FVC_OTHER_FINGER_DISTANCE 3355443200ull

/** An enrolment session (fvc_enrol_begin). */
typedef struct fvc_session fvc_session;

/** What became of one capture (fvc_enrol_answer.verdict). */
typedef enum fvc_verdict {
  FVC_CAPTURE_USED = 0,         /**< fit to use: tried in fusions */
  FVC_CAPTURE_RETAKE = 1,       /**< not used: its quality asks for a retake (quality.reason) */
  FVC_CAPTURE_REPEATED = 2,     /**< not used: the same template as capture `repeats` */
  FVC_CAPTURE_OTHER_FINGER = 3, /**< not used: far from every other capture */
  FVC_CAPTURE_CORRUPT = 4 /**< not used: the template fails its check (fvc_enrol_add_template) */
} fvc_verdict;

/** Where a session stands (fvc_enrol_answer.state). */
typedef enum fvc_session_state {
  FVC_SESSION_COLLECTING = 0, /**< no accepted fusion yet: give the next capture */
  FVC_SESSION_ENROLLED = 1,   /**< an accepted fusion is kept: end the session (more captures
                                   may still find a closer one) */
  FVC_SESSION_FULL = 2,       /**< max_captures taken, none accepted: end gives the refusal */
  FVC_SESSION_ENDED = 3       /**< fvc_enrol_end was called */
} fvc_session_state;

/** The answer to one capture (384 bytes). */
typedef struct fvc_enrol_answer {
  fvc_quality quality;   /**< the capture's quality (for a template alone: its vein marks) */
  int32_t capture;       /**< this capture's number in the session, from 1 */
  int32_t verdict;       /**< an fvc_verdict */
  int32_t repeats;       /**< FVC_CAPTURE_REPEATED: the earlier capture's number; else 0 */
  int32_t state;         /**< an fvc_session_state, after this capture */
  int32_t captures;      /**< captures taken so far */
  int32_t usable;        /**< of which used in fusions */
  int32_t fusions;       /**< fusion calls this capture made */
  int32_t total_fusions; /**< fusion calls of the session */
  int32_t accepted;      /**< triples with this capture that the fusion rule accepts */
  /** The kept fusion's captures as the record holds them (template 1, 2,
   *  3); 0s while none is kept. */
  int32_t fused[3];
  /** Its decision distances d12, d13, d23, the fusion's pairs in capture
   *  order (the lowest-numbered capture as the first); 0s while none. */
  uint64_t distance[3];
  uint32_t reserved[14]; /**< zero */
} fvc_enrol_answer;

/** Why a session ended without a record (fvc_enrol_result.refusal). */
typedef enum fvc_refusal {
  FVC_ENROLLED = 0,       /**< a record was written */
  FVC_TOO_FEW_USABLE = 1, /**< fewer than three captures fit to use */
  FVC_NONE_AGREE = 2      /**< no three usable captures agree (every fusion refused) */
} fvc_refusal;

/** How a session ended (128 bytes). */
typedef struct fvc_enrol_result {
  int32_t refusal;       /**< an fvc_refusal */
  int32_t captures;      /**< captures taken */
  int32_t usable;        /**< used in fusions */
  int32_t fusions;       /**< fusion calls made */
  int32_t fused[3];      /**< FVC_ENROLLED: the captures as templates 1, 2, 3 of the record */
  int32_t quality[3];    /**< their quality scores */
  int32_t pad[2];        /**< zero */
  uint64_t distance[3];  /**< their decision distances d12, d13, d23 (capture order) */
  uint32_t reserved[14]; /**< zero */
} fvc_enrol_result;

/** Begins a session of at most max_captures (3..FVC_MAX_CAPTURES)
 *  captures; flags FVC_IMAGE_IS_CROP: its images are crops already.
 *  *session receives the session (NULL on failure).
 *  FV_OK, FV_INVALID_ARGUMENT (session null, max_captures out of range,
 *  unknown flags), FV_OUT_OF_MEMORY. */
FVC_API fv_status fvc_enrol_begin(int32_t max_captures, uint32_t flags, fvc_session **session);

/** Adds a capture as an image: assessed (fvc_assess), extracted, judged
 *  and, when fit to use, tried in fusions.  answer (required) receives its
 *  quality, its verdict and the session's state.
 *  FV_OK                the capture was taken (whatever its verdict).
 *  FV_INVALID_ARGUMENT  a null argument, a bad image size; or the session
 *                       is ended, or holds max_captures already.  The
 *                       capture is not taken.
 *  FV_OUT_OF_MEMORY     not taken. */
FVC_API fv_status fvc_enrol_add(fvc_session *session, const uint8_t *image, int32_t width,
                                int32_t height, fvc_enrol_answer *answer);

/** Adds a capture as a template (FV_TEMPLATE_SIZE bytes) with, when the
 *  host has it, the quality fvc_assess gave its image (quality may be null:
 *  the template is then judged by its vein pixels alone).  A template that
 *  fails its check (markers, CRC) is taken with the verdict
 *  FVC_CAPTURE_CORRUPT.  Statuses as for fvc_enrol_add. */
FVC_API fv_status fvc_enrol_add_template(fvc_session *session, const uint8_t *template_in,
                                         const fvc_quality *quality, fvc_enrol_answer *answer);

/** Ends the session: writes the kept fusion's record (FV_RECORD_SIZE
 *  bytes) to record, or refuses.  result may be null.  After it, the
 *  session takes no capture; fvc_enrol_end may be called again and gives
 *  the same answer.
 *  FV_OK             record written (result->refusal FVC_ENROLLED).
 *  FV_NOT_ENROLLED   fewer than three usable captures: record all zero.
 *  FV_REJECTED       no three usable captures agree: record all zero.
 *  FV_INVALID_ARGUMENT  session or record null. */
FVC_API fv_status fvc_enrol_end(fvc_session *session, uint8_t *record, fvc_enrol_result *result);

/** Wipes and frees a session (NULL: nothing).  No call may use it any
 *  more. */
FVC_API void fvc_enrol_free(fvc_session *session);

/** The text of a verdict ("used", "not used: repeats an earlier
 *  capture", ...); a static string, never null. */
FVC_API const char *fvc_verdict_text(int32_t verdict);
/** The text of a session state ("collecting", "enrolled", ...); a static
 *  string, never null. */
FVC_API const char *fvc_session_state_text(int32_t state);
/** The text of a refusal ("fewer than three usable captures", ...); a
 *  static string, never null. */
FVC_API const char *fvc_refusal_text(int32_t refusal);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FINGERVEIN_CAPTURE_H */
