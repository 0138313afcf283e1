/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* A minimal host of the capture library alone: it calls no function of
 * libfingervein itself, so a link with --as-needed leaves libfingervein out
 * of its own needs and the capture library must find it.  Asks for the
 * crop of a frame without a finger, begins and ends an empty enrolment
 * session, and prints "fingervein_capture VERSION ok".
 *
 *   capture_host [DIR] */
#include <fingervein/capture.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  static uint8_t frame[240 * 320];
  static uint8_t record[FV_RECORD_SIZE];
  fvc_geometry g;
  fvc_session *s = NULL;
  fvc_enrol_result r;
  int ok;
  memset(frame, 20, sizeof frame);
  ok = fvc_locate(frame, 320, 240, NULL, 0, &g) == FV_NOT_LOCATED &&
       g.reason == FVC_NO_FINGER_FOUND && fvc_enrol_begin(6, 0, &s) == FV_OK &&
       fvc_enrol_end(s, record, &r) == FV_NOT_ENROLLED && r.refusal == FVC_TOO_FEW_USABLE;
  if (!ok) printf("capture failed: %s\n", fvc_last_error());
  fvc_enrol_free(s);
  printf("fingervein_capture %s %s\n", fvc_version(), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
