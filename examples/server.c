/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* server.c - what an identification server does with the installed gallery
 * library: it opens the search index of a gallery database once, starts one
 * pool of search threads, and answers identify requests from several
 * request threads at once, all on the same index and pool.  Each request is
 * a probe template (5776 bytes, as fv_terminal capture writes it); here the
 * requests are files named on the command line, answered in any order by
 * the request threads and printed in the order given.
 *
 *   fv_server [-r REQUEST_THREADS] [-p POOL_THREADS] GALLERY PROBE...
 *
 * The index holds 640 bytes a finger in memory, reads the records of the
 * candidates only, and follows every change of the gallery (enrolments by
 * a terminal, removals) at the next search, without a reload.  A probe that
 * is not a template, or one without veins, is refused and logged as a
 * fault, never answered as "no match".  Exit code 0 when every request was
 * answered (recognised or not), 1 when a request was refused, 2 when the
 * server could not start. */
#define _POSIX_C_SOURCE 200809L
#include <fingervein/gallery.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_REQUEST_THREADS = 64, ANSWER_SIZE = 512 };

/* What the request threads share: the index and the pool (both made for
 * many threads at once), and the queue of requests. */
typedef struct server {
  fvg_index *index;
  fvg_pool *pool;
  char **requests;
  char (*answers)[ANSWER_SIZE];
  int count;
  int next; /* the next request to take, under lock */
  int refused;
  pthread_mutex_t lock;
} server;

static void wipe(void *data, size_t size) {
  volatile unsigned char *p = data;
  while (size--) *p++ = 0;
}

/* Reads a probe template of exactly FV_TEMPLATE_SIZE bytes. */
static int read_probe(const char *path, uint8_t probe[FV_TEMPLATE_SIZE], char *why, size_t size) {
  FILE *f = fopen(path, "rb");
  size_t n;
  if (f == NULL) {
    snprintf(why, size, "%s", strerror(errno));
    return 0;
  }
  n = fread(probe, 1, FV_TEMPLATE_SIZE, f);
  if (n != FV_TEMPLATE_SIZE || fgetc(f) != EOF) {
    snprintf(why, size, "not a template (a template is %d bytes)", FV_TEMPLATE_SIZE);
    fclose(f);
    return 0;
  }
  fclose(f);
  return 1;
}

/* Answers one request into answer. Returns 0 when it was refused. */
static int answer_request(server *srv, const char *path, char *answer) {
  uint8_t probe[FV_TEMPLATE_SIZE];
  char why[256];
  fvg_match match;
  fv_status s;
  int ok = 1;
  if (!read_probe(path, probe, why, sizeof why)) {
    snprintf(answer, ANSWER_SIZE, "%s: refused: %s", path, why);
    return 0;
  }
  /* Any number of threads may search one index at once; each search
   * shares its coarse search out over the pool's threads. */
  s = fvg_index_identify(srv->index, probe, srv->pool, &match);
  switch (s) {
    case FV_OK:
      snprintf(answer, ANSWER_SIZE, "%s: recognised: %s (decision distance %.3f, %d fingers)", path,
               match.name, fv_distance_value(match.result.distance), (int)match.count);
      break;
    case FV_NO_MATCH:
      snprintf(answer, ANSWER_SIZE, "%s: not recognised (%d fingers)", path, (int)match.count);
      break;
    case FV_CORRUPT_TEMPLATE: /* not a template: a fault of the sender or the link */
    case FV_BLANK_CAPTURE:    /* no vein pixel: the terminal should have asked again */
    default:                  /* a damaged gallery row (FV_CORRUPT_DATA), storage, memory */
      snprintf(answer, ANSWER_SIZE, "%s: refused: %s (%s): %s", path, fv_status_text(s),
               fv_status_name(s), fvg_last_error());
      ok = 0;
      break;
  }
  wipe(probe, sizeof probe);
  return ok;
}

static void *request_thread(void *arg) {
  server *srv = arg;
  for (;;) {
    int k, ok;
    pthread_mutex_lock(&srv->lock);
    k = srv->next < srv->count ? srv->next++ : -1;
    pthread_mutex_unlock(&srv->lock);
    if (k < 0) return NULL;
    ok = answer_request(srv, srv->requests[k], srv->answers[k]);
    if (!ok) {
      pthread_mutex_lock(&srv->lock);
      ++srv->refused;
      pthread_mutex_unlock(&srv->lock);
    }
  }
}

static int usage(void) {
  fprintf(stderr, "usage: fv_server [-r REQUEST_THREADS] [-p POOL_THREADS] GALLERY PROBE...\n");
  return 2;
}

int main(int argc, char **argv) {
  server srv;
  pthread_t threads[MAX_REQUEST_THREADS];
  int request_threads = 4, pool_threads = 2, started = 0, k, arg = 1;
  fvg_db *db = NULL;
  fv_status s;

  while (arg + 1 < argc && argv[arg][0] == '-') {
    if (strcmp(argv[arg], "-r") == 0)
      request_threads = atoi(argv[arg + 1]);
    else if (strcmp(argv[arg], "-p") == 0)
      pool_threads = atoi(argv[arg + 1]);
    else
      return usage();
    arg += 2;
  }
  if (argc - arg < 2 || request_threads < 1 || request_threads > MAX_REQUEST_THREADS ||
      pool_threads < 1 || pool_threads > FVG_POOL_MAX_THREADS)
    return usage();

  memset(&srv, 0, sizeof srv);
  /* The index has connections of its own: the handle it was opened from
   * may be closed at once.  A sealed gallery needs its key file here. */
  s = fvg_open(argv[arg], FVG_OPEN_READONLY, NULL, &db);
  if (s == FV_OK) s = fvg_index_open(db, &srv.index);
  fvg_close(db);
  if (s == FV_OK) s = fvg_pool_create(pool_threads, &srv.pool);
  if (s != FV_OK) {
    fprintf(stderr, "%s: %s (%s): %s\n", argv[arg], fv_status_text(s), fv_status_name(s),
            fvg_last_error());
    fvg_index_close(srv.index);
    return 2;
  }
  srv.requests = argv + arg + 1;
  srv.count = argc - arg - 1;
  srv.answers = calloc((size_t)srv.count, ANSWER_SIZE);
  if (srv.answers == NULL || pthread_mutex_init(&srv.lock, NULL) != 0) {
    fprintf(stderr, "fv_server: out of memory\n");
    return 2;
  }
  printf("serving %s: %d request threads, a pool of %d search threads\n", argv[arg],
         request_threads, fvg_pool_threads(srv.pool));
  for (k = 0; k < request_threads; ++k) {
    if (pthread_create(&threads[k], NULL, request_thread, &srv) != 0) break;
    ++started;
  }
  if (started == 0) request_thread(&srv); /* no thread: answer on this one */
  for (k = 0; k < started; ++k) pthread_join(threads[k], NULL);
  for (k = 0; k < srv.count; ++k) printf("%s\n", srv.answers[k]);

  /* No search uses them any more. */
  fvg_pool_free(srv.pool);
  fvg_index_close(srv.index);
  pthread_mutex_destroy(&srv.lock);
  free(srv.answers);
  return srv.refused ? 1 : 0;
}
