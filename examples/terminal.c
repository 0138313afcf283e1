/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* terminal.c - what a finger-vein terminal does with the installed libraries:
 * it takes full frames from its sensor, locates the finger in each, rates
 * the capture, enrols a person through an enrolment session into a gallery
 * database, and identifies a person against it.  Frames are 8-bit binary
 * PGM files here; a real terminal takes them from its sensor's driver.
 *
 *   fv_terminal enrol GALLERY NAME FRAME...   enrol NAME from up to 16 frames
 *                                             (the gallery is created when
 *                                             missing)
 *   fv_terminal identify GALLERY FRAME        who is this?
 *   fv_terminal capture FRAME PROBE           the frame's template, to send
 *                                             to a server (fv_server)
 *
 * Exit codes: 0 done (enrolled, recognised, written), 1 a person's answer
 * (not recognised, not enrolled, take the capture again), 2 a fault for
 * the operator (storage, gallery, configuration, a damaged file).
 *
 * Every call returns an fv_status.  action_of() below sorts every status
 * into what the terminal does about it: tell the person, retry, or report
 * a fault.  A status that this program does not know (a later library may
 * append codes) is a fault. */
#define _POSIX_C_SOURCE 200809L
#include <fingervein/capture.h>
#include <fingervein/gallery.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* What the terminal does about a status. */
enum action {
  PROCEED,     /* done: go on */
  TELL_PERSON, /* an answer for the person: not recognised, capture again */
  RETRY_LATER, /* another writer holds the gallery, or it moved on */
  FAULT        /* report to the operator: storage, configuration, damage, a bug */
};

static enum action action_of(fv_status status) {
  switch (status) {
    case FV_OK:
      return PROCEED;
    case FV_NO_MATCH:      /* nobody enrolled matches */
    case FV_REJECTED:      /* the captures do not agree: more captures */
    case FV_BLANK_CAPTURE: /* no vein seen: place the finger again */
    case FV_SAME_CAPTURE:  /* one capture given twice: a new capture */
    case FV_NOT_LOCATED:   /* no finger in the frame */
    case FV_NOT_ENROLLED:  /* too few usable captures: more captures */
    case FV_EXISTS:        /* the name is taken: the operator picks another */
      return TELL_PERSON;
    case FV_BUSY:    /* another writer: try again in a moment */
    case FV_CHANGED: /* the gallery moved on under a view: take a new one */
      return RETRY_LATER;
    case FV_NOT_FOUND:        /* no gallery at that path */
    case FV_INVALID_ARGUMENT: /* a bad name, or a bug of this program: the message says */
    case FV_OUT_OF_MEMORY:
    case FV_BUFFER_TOO_SMALL:
    case FV_CORRUPT_TEMPLATE: /* a damaged template: a fault, never "no match" */
    case FV_CORRUPT_DATA:     /* a damaged gallery row: the message names it */
    case FV_NOT_GALLERY:
    case FV_UNSUPPORTED_FORMAT:
    case FV_KEY_FILE:
    case FV_KEY_REQUIRED:
    case FV_WRONG_KEY:
    case FV_READ_ONLY:
    case FV_NO_SPACE:
    case FV_IO_ERROR:
      return FAULT;
  }
  return FAULT; /* a code appended by a later library */
}

/* Reports a failed call: its status by name, and the library's message
 * (which names the argument, file or finger and the cause, never biometric
 * data).  Returns the exit code that the action asks for. */
static int report(const char *what, fv_status status, const char *message) {
  enum action action = action_of(status);
  fprintf(action == FAULT ? stderr : stdout, "%s: %s (%s)%s%s\n", what, fv_status_text(status),
          fv_status_name(status), *message ? ": " : "", message);
  return action == FAULT ? 2 : 1;
}

/* Overwrites a buffer that held a template or record before it is freed
 * or goes out of scope. */
static void wipe(void *data, size_t size) {
  volatile unsigned char *p = data;
  while (size--) *p++ = 0;
}

/* A frame from an 8-bit binary PGM file ("P5", maximum value 255). */
typedef struct frame {
  uint8_t *pixels;
  int32_t width, height;
} frame;

static int pgm_number(FILE *f, long *value) {
  int c = fgetc(f);
  *value = 0;
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = fgetc(f);
  }
  if (c < '0' || c > '9') return 0;
  while (c >= '0' && c <= '9' && *value < 100000) {
    *value = *value * 10 + (c - '0');
    c = fgetc(f);
  }
  return c == ' ' || c == '\t' || c == '\r' || c == '\n'; /* one white space ends it */
}

static int read_pgm(const char *path, frame *out) {
  FILE *f = fopen(path, "rb");
  long width, height, maxval;
  size_t size;
  out->pixels = NULL;
  if (f == NULL) {
    fprintf(stderr, "%s: %s\n", path, strerror(errno));
    return 0;
  }
  if (fgetc(f) != 'P' || fgetc(f) != '5' || !pgm_number(f, &width) || !pgm_number(f, &height) ||
      !pgm_number(f, &maxval) || maxval != 255 || width < 1 || height < 1 ||
      width > FVC_MAX_FRAME_SIDE || height > FVC_MAX_FRAME_SIDE) {
    fprintf(stderr, "%s: not an 8-bit binary PGM frame of at most %d x %d pixels\n", path,
            FVC_MAX_FRAME_SIDE, FVC_MAX_FRAME_SIDE);
    fclose(f);
    return 0;
  }
  size = (size_t)width * (size_t)height;
  out->pixels = malloc(size);
  if (out->pixels == NULL || fread(out->pixels, 1, size, f) != size) {
    fprintf(stderr, "%s: %s\n", path, out->pixels ? "shorter than its header says" : "no memory");
    free(out->pixels);
    out->pixels = NULL;
    fclose(f);
    return 0;
  }
  fclose(f);
  out->width = (int32_t)width;
  out->height = (int32_t)height;
  return 1;
}

/* One capture: the finger located in the frame (the geometry a terminal
 * shows the person to guide the finger), then the capture rated and its
 * template extracted.  Returns 0 for a usable capture, or the exit code. */
static int take_capture(const char *path, fvc_quality *quality,
                        uint8_t template_out[FV_TEMPLATE_SIZE]) {
  frame f;
  fvc_geometry where;
  fv_status s;
  if (!read_pgm(path, &f)) return 2;
  /* With no crop buffer fvc_locate gives the geometry alone. */
  s = fvc_locate(f.pixels, f.width, f.height, NULL, 0, &where);
  if (s == FV_OK) {
    printf("%s: finger located, crop %d x %d, confidence %d\n", path, (int)where.width,
           (int)where.height, (int)where.confidence);
  } else if (s == FV_NOT_LOCATED) {
    printf("%s: %s: place the finger on the sensor\n", path, fvc_locate_reason_text(where.reason));
    free(f.pixels);
    return 1;
  } else {
    free(f.pixels);
    return report(path, s, fvc_last_error());
  }
  /* previous: the quality of the frame before from the same placement, in
   * a sensor's stream, to see whether the finger moved; these frames are
   * separate placements. */
  s = fvc_assess(f.pixels, f.width, f.height, 0, NULL, template_out, quality);
  free(f.pixels);
  if (s != FV_OK) return report(path, s, fvc_last_error());
  printf("%s: quality %d (%s)\n", path, (int)quality->score, fvc_reason_text(quality->reason));
  if (quality->reason != FVC_REASON_OK || !quality->extracted) return 1; /* take it again */
  return 0;
}

/* Opens the gallery, creating it when it does not exist yet. */
static int open_gallery(const char *path, uint32_t flags, fvg_db **db) {
  fv_status s = fvg_open(path, flags, NULL, db);
  if (s == FV_NOT_FOUND && flags == FVG_OPEN_READWRITE) {
    s = fvg_create(path, NULL, db);
    if (s == FV_OK) printf("%s: a new gallery\n", path);
  }
  return s == FV_OK ? 0 : report(path, s, fvg_last_error());
}

static int enrol(const char *gallery, const char *name, char **frames, int count) {
  fvc_session *session = NULL;
  fvc_enrol_answer answer;
  fvc_enrol_result result;
  fvc_quality quality;
  uint8_t template_[FV_TEMPLATE_SIZE];
  uint8_t record[FV_RECORD_SIZE];
  fvg_db *db = NULL;
  fv_status s;
  int k, rc;

  if (count > FVC_MAX_CAPTURES) count = FVC_MAX_CAPTURES;
  if (fvg_name_check(name) != FV_OK) return report("name", FV_INVALID_ARGUMENT, fvg_last_error());
  rc = open_gallery(gallery, FVG_OPEN_READWRITE, &db);
  if (rc != 0) return rc;
  s = fvc_enrol_begin(count < 3 ? 3 : count, 0, &session);
  if (s != FV_OK) {
    fvg_close(db);
    return report("session", s, fvc_last_error());
  }
  for (k = 0; k < count; ++k) {
    rc = take_capture(frames[k], &quality, template_);
    if (rc == 2) break;
    if (rc == 1) continue; /* the person is asked for another capture */
    /* The session takes the template with the quality it was rated with,
     * so nothing is extracted twice. */
    s = fvc_enrol_add_template(session, template_, &quality, &answer);
    if (s != FV_OK) {
      rc = report("session", s, fvc_last_error());
      break;
    }
    printf("  capture %d: %s; session %s\n", (int)answer.capture, fvc_verdict_text(answer.verdict),
           fvc_session_state_text(answer.state));
    if (answer.state == FVC_SESSION_ENROLLED) break;
  }
  wipe(template_, sizeof template_);
  if (rc != 2) {
    s = fvc_enrol_end(session, record, &result);
    if (s == FV_OK) {
      s = fvg_add(db, name, record);
      if (s == FV_OK) {
        printf("enrolled \"%s\" (captures %d, %d and %d fused; %d fusion call(s))\n", name,
               (int)result.fused[0], (int)result.fused[1], (int)result.fused[2],
               (int)result.fusions);
        rc = 0;
      } else {
        rc = report(name, s, fvg_last_error());
      }
    } else if (s == FV_NOT_ENROLLED || s == FV_REJECTED) {
      printf("not enrolled: %s: present the finger again\n", fvc_refusal_text(result.refusal));
      rc = 1;
    } else {
      rc = report("session", s, fvc_last_error());
    }
  }
  wipe(record, sizeof record);
  fvc_enrol_free(session);
  fvg_close(db);
  return rc;
}

static int identify(const char *gallery, const char *path) {
  fvg_db *db = NULL;
  fvg_index *index = NULL;
  fvg_match match;
  fvc_quality quality;
  uint8_t probe[FV_TEMPLATE_SIZE];
  fv_status s;
  int rc = take_capture(path, &quality, probe);
  if (rc != 0) return rc;
  rc = open_gallery(gallery, FVG_OPEN_READONLY, &db);
  if (rc == 0) {
    /* A terminal opens the index once and keeps it: it follows every
     * change of the gallery at the next search. */
    s = fvg_index_open(db, &index);
    fvg_close(db);
    if (s == FV_OK) s = fvg_index_identify(index, probe, NULL, &match);
    if (s == FV_OK) {
      printf("recognised: %s (decision distance %.3f)\n", match.name,
             fv_distance_value(match.result.distance));
    } else if (s == FV_NO_MATCH) {
      printf("not recognised\n");
      rc = 1;
    } else {
      rc = report(gallery, s, fvg_last_error());
    }
    fvg_index_close(index);
  }
  wipe(probe, sizeof probe);
  return rc;
}

/* Writes a template for a server: a new file, mode 0600 (templates are
 * biometric data). */
static int capture(const char *path, const char *out) {
  fvc_quality quality;
  uint8_t probe[FV_TEMPLATE_SIZE];
  int fd, rc = take_capture(path, &quality, probe);
  if (rc == 0) {
    fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0 || write(fd, probe, sizeof probe) != sizeof probe ||
        close(fd) != 0) {
      fprintf(stderr, "%s: %s\n", out, strerror(errno));
      rc = 2;
    } else {
      printf("%s: template written\n", out);
    }
  }
  wipe(probe, sizeof probe);
  return rc;
}

int main(int argc, char **argv) {
  if (strcmp(fv_version(), FV_VERSION_STRING) != 0)
    fprintf(stderr, "note: built against %s, running with %s\n", FV_VERSION_STRING, fv_version());
  if (argc >= 5 && strcmp(argv[1], "enrol") == 0)
    return enrol(argv[2], argv[3], argv + 4, argc - 4);
  if (argc == 4 && strcmp(argv[1], "identify") == 0) return identify(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "capture") == 0) return capture(argv[2], argv[3]);
  fprintf(stderr,
          "usage: fv_terminal enrol GALLERY NAME FRAME...\n"
          "       fv_terminal identify GALLERY FRAME\n"
          "       fv_terminal capture FRAME PROBE\n");
  return 2;
}
