/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* The version macros and the loaded library agree: the string is
 * MAJOR.MINOR.PATCH of the macros, the number their encoding, the library
 * reports what its headers say, and later versions encode to larger
 * numbers.  Prints the library's version for the agreement check of the
 * build's other version statements. */
#include <fingervein/host.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "version check failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char expected[40];
  snprintf(expected, sizeof expected, "%d.%d.%d", FV_VERSION_MAJOR,
           FV_VERSION_MINOR, FV_VERSION_PATCH);
  check(strcmp(FV_VERSION_STRING, expected) == 0, "string macro vs. part macros");
  check(FV_VERSION_NUMBER == FV_VERSION_ENCODE(FV_VERSION_MAJOR,
                                                               FV_VERSION_MINOR,
                                                               FV_VERSION_PATCH),
        "number macro vs. part macros");
  check(fv_version() != NULL && strcmp(fv_version(), FV_VERSION_STRING) == 0,
        "fv_version() vs. header");
  check(fv_version_number() == FV_VERSION_NUMBER, "fv_version_number() vs. header");
  /* Each part outranks every value of the parts after it. */
  check(FV_VERSION_ENCODE(1, 10, 0) > FV_VERSION_ENCODE(1, 9, 999),
        "minor outranks patch");
  check(FV_VERSION_ENCODE(2, 0, 0) > FV_VERSION_ENCODE(1, 999, 999),
        "major outranks minor");
  if (failures == 0) printf("%s\n", fv_version());
  return failures == 0 ? 0 : 1;
}
