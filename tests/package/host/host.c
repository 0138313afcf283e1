/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* A minimal host: checks the CRC known answer and the version of the
 * library it runs with against the headers it was built with, and runs one
 * identification whose coarse search is shared by two threads against the
 * same identification on one. */
#include <fingervein/fingervein.h>
#include <fingervein/host.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { RECORDS = 1200 };

/* Every record holds the probe three times, so every one matches it. */
static int threads_agree(void) {
  uint8_t probe[FV_TEMPLATE_SIZE];
  uint8_t *records = malloc((size_t)RECORDS * FV_RECORD_SIZE);
  int32_t number = 0;
  fv_match_result result;
  int k, ok;
  if (records == NULL) return 0;
  memset(probe, 0, sizeof probe);
  for (k = 8; k < 5128; k += 97) probe[k] = 0x80; /* a few vein pixels */
  Transfer2dat5k(probe);
  XorEncryptDecrypt(probe, FV_TEMPLATE_SIZE, 2);
  for (k = 0; k < 3 * RECORDS; ++k)
    memcpy(records + (size_t)k * FV_TEMPLATE_SIZE, probe, sizeof probe);
  fv_set_diagnostics(fv_diagnostics_discard, NULL);
  ok = VynorMatchFeature(probe, records, RECORDS, &number, 0) == 0 &&
       fv_identify(probe, records, RECORDS, 2, &result) == FV_OK && result.record == number;
  fv_set_diagnostics(NULL, NULL);
  free(records);
  return ok;
}

int main(void) {
  const uint8_t digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint8_t **plane = Make2DArrayUInt8(FV_PLANE_ROWS, FV_PLANE_COLS);
  int ok = CrcCompute(digits, 9) == 0xFEE8u && plane != NULL && plane[159][63] == 0 &&
           strcmp(fv_version(), FV_VERSION_STRING) == 0;
  Free2DArrayUInt8(plane, FV_PLANE_ROWS);
  ok = ok && threads_agree();
  printf("fingervein %s %s\n", fv_version(), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
