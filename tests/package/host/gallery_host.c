/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* A minimal host of the gallery library alone: it calls no function of
 * libfingervein itself, so a link with --as-needed leaves libfingervein out
 * of its own needs and the gallery library must find it.  Creates a gallery
 * in DIR, lists it and loads it (both empty), and prints
 * "fingervein_gallery VERSION ok".
 *
 *   gallery_host DIR */
#include <fingervein/gallery.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  char path[4096];
  fvg_db *db = NULL;
  fvg_entry *entries = NULL;
  fvg_records *records = NULL;
  int32_t count = -1;
  int ok;
  if (argc != 2 || strlen(argv[1]) > sizeof path - 16) {
    fprintf(stderr, "usage: gallery_host DIR\n");
    return 2;
  }
  snprintf(path, sizeof path, "%s/host.db", argv[1]);
  remove(path);
  /* 0 is success for every call of the gallery. */
  ok = fvg_create(path, NULL, &db) == 0 && fvg_list(db, &entries, &count) == 0 && count == 0 &&
       fvg_load(db, &records) == 0 && fvg_records_count(records) == 0;
  if (!ok) printf("gallery failed: %s\n", fvg_last_error());
  fvg_free_entries(entries);
  fvg_records_free(records);
  fvg_close(db);
  printf("fingervein_gallery %s %s\n", fvg_version(), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
