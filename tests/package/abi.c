/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* Sizes and field offsets of the exported records (the capture library's
 * structs too: its header needs no library to compile against).  They are the same on
 * every target (x86-64 and 32-bit ARM alike), except where pointers lie:
 * GreyImage and fvg_problem follow the platform.  The structs that the
 * library fills keep their size when fields are added in 1.x (they take
 * reserved words), so a change here is a change of the ABI. */
#include <fingervein/capture.h>
#include <fingervein/fingervein.h>
#include <fingervein/gallery.h>
#include <stddef.h>
#include <stdio.h>

static int failures;

static void check(const char *what, size_t got, size_t want) {
  if (got != want) {
    printf("FAIL %s: %zu, expected %zu\n", what, got, want);
    ++failures;
  }
}

/* The label of each check is the expression it checks. */
#define CHECK_SIZE(type, want) check("sizeof(" #type ")", sizeof(type), (want))
#define CHECK_OFFSET(type, field, want) check(#type "." #field, offsetof(type, field), (want))

int main(void) {
  CHECK_SIZE(Alignment, 8);
  CHECK_OFFSET(Alignment, columnShift, 0);
  CHECK_OFFSET(Alignment, rowShift, 4);
  CHECK_SIZE(ColumnWindow, 8);
  CHECK_OFFSET(ColumnWindow, firstColumn, 0);
  CHECK_OFFSET(ColumnWindow, lastColumn, 4);
  CHECK_SIZE(CoarseCandidate, 8);
  CHECK_OFFSET(CoarseCandidate, score, 0);
  CHECK_OFFSET(CoarseCandidate, recordNumber, 4);
  CHECK_SIZE(MatchCandidate, 16);
  CHECK_OFFSET(MatchCandidate, score, 0);
  CHECK_OFFSET(MatchCandidate, alignment, 4);
  CHECK_OFFSET(MatchCandidate, recordNumber, 12);
  CHECK_OFFSET(GreyImage, width, 0);
  CHECK_OFFSET(GreyImage, height, 4);
  CHECK_OFFSET(GreyImage, channels, 8);
  CHECK_OFFSET(GreyImage, rows, sizeof(void *) == 8 ? 16 : 12);
  CHECK_SIZE(GreyImage, sizeof(void *) == 8 ? 24 : 16);
  CHECK_SIZE(fv_status, 4);
  CHECK_SIZE(fv_candidate, 8);
  CHECK_OFFSET(fv_candidate, record, 4);
  CHECK_SIZE(fv_match_result, 128);
  CHECK_OFFSET(fv_match_result, candidates, 4);
  CHECK_OFFSET(fv_match_result, best_coarse_score, 8);
  CHECK_OFFSET(fv_match_result, coarse_score, 12);
  CHECK_OFFSET(fv_match_result, direction_score, 16);
  CHECK_OFFSET(fv_match_result, decisions, 20);
  CHECK_OFFSET(fv_match_result, decision, 24);
  CHECK_OFFSET(fv_match_result, distance, 48);
  CHECK_OFFSET(fv_match_result, reserved, 56);
  CHECK_SIZE(fv_fusion_result, 128);
  CHECK_OFFSET(fv_fusion_result, d13, 8);
  CHECK_OFFSET(fv_fusion_result, d23, 16);
  CHECK_OFFSET(fv_fusion_result, rule, 24);
  CHECK_OFFSET(fv_fusion_result, blank_capture, 28);
  CHECK_OFFSET(fv_fusion_result, order, 32);
  CHECK_OFFSET(fv_fusion_result, same, 44);
  CHECK_OFFSET(fv_fusion_result, reserved, 52);
  CHECK_SIZE(fv_template_info, 32);
  CHECK_OFFSET(fv_template_info, stored_crc, 4);
  CHECK_OFFSET(fv_template_info, body_crc, 6);
  CHECK_OFFSET(fv_template_info, vein_pixels, 8);
  CHECK_OFFSET(fv_template_info, reserved, 12);
  CHECK_SIZE(fv_template_check, 136);
  CHECK_OFFSET(fv_template_check, first_fault, 4);
  CHECK_OFFSET(fv_template_check, info, 8);
  CHECK_OFFSET(fv_template_check, reserved, 104);
  CHECK_SIZE(fv_build, 192);
  CHECK_OFFSET(fv_build, target, 16);
  CHECK_OFFSET(fv_build, kernels, 64);
  CHECK_OFFSET(fv_build, compiled_kernels, 80);
  CHECK_OFFSET(fv_build, default_keys, 128);
  CHECK_OFFSET(fv_build, reserved, 132);
  CHECK_SIZE(fvg_info, 128);
  CHECK_OFFSET(fvg_info, record_size, 4);
  CHECK_OFFSET(fvg_info, encrypted, 8);
  CHECK_OFFSET(fvg_info, read_only, 12);
  CHECK_OFFSET(fvg_info, fingers, 16);
  CHECK_OFFSET(fvg_info, created_at, 24);
  CHECK_OFFSET(fvg_info, library_version, 32);
  CHECK_OFFSET(fvg_info, key_id, 48);
  CHECK_OFFSET(fvg_info, reserved, 88);
  /* 64-bit fields keep pointers of 4 bytes on 8-byte places. */
  CHECK_SIZE(fvg_entry, 64);
  CHECK_OFFSET(fvg_entry, name, 8);
  CHECK_OFFSET(fvg_entry, enrolled_at, 16);
  CHECK_OFFSET(fvg_entry, key_id, 24);
  CHECK_OFFSET(fvg_entry, reserved, 32);
  CHECK_OFFSET(fvg_problem, name, 8);
  CHECK_OFFSET(fvg_problem, status, sizeof(void *) == 8 ? 16 : 12);
  CHECK_OFFSET(fvg_problem, message, sizeof(void *) == 8 ? 24 : 16);
  CHECK_OFFSET(fvg_problem, reserved, sizeof(void *) == 8 ? 32 : 24);
  CHECK_SIZE(fvg_problem, sizeof(void *) == 8 ? 64 : 56);
  /* The capture library's: the same on every target (no pointers). */
  CHECK_SIZE(fvc_geometry, 256);
  CHECK_OFFSET(fvc_geometry, sin_q16, 68);
  CHECK_OFFSET(fvc_geometry, centre_x_q16, 72);
  CHECK_OFFSET(fvc_geometry, midline_slope_q16, 128);
  CHECK_OFFSET(fvc_geometry, reserved, 136);
  CHECK_SIZE(fvc_quality, 256);
  CHECK_OFFSET(fvc_quality, motion_permille, 72);
  CHECK_OFFSET(fvc_quality, marks, 76);
  CHECK_OFFSET(fvc_quality, finger_across, 120);
  CHECK_OFFSET(fvc_quality, reserved, 124);
  CHECK_SIZE(fvc_enrol_answer, 384);
  CHECK_OFFSET(fvc_enrol_answer, capture, 256);
  CHECK_OFFSET(fvc_enrol_answer, fused, 292);
  CHECK_OFFSET(fvc_enrol_answer, distance, 304);
  CHECK_OFFSET(fvc_enrol_answer, reserved, 328);
  CHECK_SIZE(fvc_enrol_result, 128);
  CHECK_OFFSET(fvc_enrol_result, quality, 28);
  CHECK_OFFSET(fvc_enrol_result, distance, 48);
  CHECK_OFFSET(fvc_enrol_result, reserved, 72);
  printf("%s: %d record layout failures (pointer size %zu)\n", failures ? "FAIL" : "ok", failures,
         sizeof(void *));
  return failures ? 1 : 0;
}
