/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* A host program in C99 over the gallery's shared library, as a terminal's
 * program uses it: create a gallery, enrol, rename, remove, list, load into
 * the record array with its names, and reopen read-only.  Records are framed
 * templates built with libfingervein's public writers.  Prints one line per
 * failed step; exit code 0 when all pass.
 *
 *   gallery_c_host DIR     (DIR/host.db is made anew and left for readers) */
#define _POSIX_C_SOURCE 200809L
#include <fingervein/fingervein.h>
#include <fingervein/gallery.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failures;

static void expect(int ok, const char *what) {
  if (!ok) {
    printf("FAIL %s: %s\n", what, fvg_last_error());
    ++failures;
  }
}

/* Three framed, scrambled templates whose bodies depend on seed. */
static void make_record(uint8_t *record, unsigned seed) {
  int t, i;
  memset(record, 0, FVG_RECORD_SIZE);
  for (t = 0; t < 3; ++t) {
    uint8_t *templ = record + t * FV_TEMPLATE_SIZE;
    for (i = 8; i < 5768; ++i)
      templ[i] = (uint8_t)((seed * 131u + (unsigned)(i * (t + 3))) & 0x77u);
    Transfer2dat5k(templ);
    XorEncryptDecrypt(templ, FV_TEMPLATE_SIZE, 2);
  }
}

int main(int argc, char **argv) {
  static uint8_t records[3 * FVG_RECORD_SIZE];
  static uint8_t one[FVG_RECORD_SIZE];
  const char *names[2] = {"left index", "left middle"};
  char path[4096];
  char wal[4100], shm[4100];
  fvg_db *db = NULL;
  fvg_records *loaded = NULL;
  fvg_entry *entries = NULL;
  int32_t count = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: gallery_c_host DIR\n");
    return 2;
  }
  mkdir(argv[1], 0700); /* may exist */
  snprintf(path, sizeof path, "%s/host.db", argv[1]);
  snprintf(wal, sizeof wal, "%s-wal", path);
  snprintf(shm, sizeof shm, "%s-shm", path);
  remove(path);
  remove(wal);
  remove(shm);

  make_record(records, 1);
  make_record(records + FVG_RECORD_SIZE, 2);
  make_record(records + 2 * FVG_RECORD_SIZE, 3);
  expect(fvg_create(path, NULL, &db) == FV_OK, "create");
  expect(fvg_add_many(db, 2, names, records) == FV_OK, "add_many");
  expect(fvg_add(db, "right index", records + 2 * FVG_RECORD_SIZE) == FV_OK, "add");
  expect(fvg_add(db, "right index", records) == FV_EXISTS, "add of a taken name");
  expect(fvg_rename(db, "left middle", "left ring") == FV_OK, "rename");
  expect(fvg_remove(db, "left index") == FV_OK, "remove");
  expect(fvg_list(db, &entries, &count) == FV_OK && count == 2, "list");
  if (count == 2) {
    expect(strcmp(entries[0].name, "left ring") == 0, "first name");
    expect(strcmp(entries[1].name, "right index") == 0, "second name");
  }
  fvg_free_entries(entries);
  fvg_close(db);

  db = NULL;
  expect(fvg_open(path, FVG_OPEN_READONLY, NULL, &db) == FV_OK, "open read-only");
  expect(fvg_load(db, &loaded) == FV_OK, "load");
  expect(fvg_records_count(loaded) == 2, "count");
  if (fvg_records_count(loaded) == 2) {
    expect(memcmp(fvg_records_data(loaded), records + FVG_RECORD_SIZE, FVG_RECORD_SIZE) == 0,
           "record 1");
    expect(strcmp(fvg_records_name(loaded, 2), "right index") == 0, "name of record 2");
  }
  fvg_records_free(loaded);
  expect(fvg_get(db, "left ring", one, NULL) == FV_OK &&
             memcmp(one, records + FVG_RECORD_SIZE, FVG_RECORD_SIZE) == 0,
         "get");
  expect(fvg_add(db, "thumb", records) == FV_READ_ONLY, "add through a read-only handle");
  fvg_close(db);
  printf("%s: %d failures (libfingervein_gallery %s)\n", failures ? "FAIL" : "ok", failures,
         fvg_version());
  return failures ? 1 : 0;
}
