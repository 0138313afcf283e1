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

int main(void) {
  check("sizeof(Alignment)", sizeof(Alignment), 8);
  check("Alignment.columnShift", offsetof(Alignment, columnShift), 0);
  check("Alignment.rowShift", offsetof(Alignment, rowShift), 4);
  check("sizeof(ColumnWindow)", sizeof(ColumnWindow), 8);
  check("ColumnWindow.firstColumn", offsetof(ColumnWindow, firstColumn), 0);
  check("ColumnWindow.lastColumn", offsetof(ColumnWindow, lastColumn), 4);
  check("sizeof(CoarseCandidate)", sizeof(CoarseCandidate), 8);
  check("CoarseCandidate.score", offsetof(CoarseCandidate, score), 0);
  check("CoarseCandidate.recordNumber", offsetof(CoarseCandidate, recordNumber), 4);
  check("sizeof(MatchCandidate)", sizeof(MatchCandidate), 16);
  check("MatchCandidate.score", offsetof(MatchCandidate, score), 0);
  check("MatchCandidate.alignment", offsetof(MatchCandidate, alignment), 4);
  check("MatchCandidate.recordNumber", offsetof(MatchCandidate, recordNumber), 12);
  check("GreyImage.width", offsetof(GreyImage, width), 0);
  check("GreyImage.height", offsetof(GreyImage, height), 4);
  check("GreyImage.channels", offsetof(GreyImage, channels), 8);
  check("GreyImage.rows", offsetof(GreyImage, rows), sizeof(void *) == 8 ? 16 : 12);
  check("sizeof(GreyImage)", sizeof(GreyImage), sizeof(void *) == 8 ? 24 : 16);
  check("sizeof(fv_status)", sizeof(fv_status), 4);
  check("sizeof(fv_candidate)", sizeof(fv_candidate), 8);
  check("fv_candidate.record", offsetof(fv_candidate, record), 4);
  check("sizeof(fv_match_result)", sizeof(fv_match_result), 128);
  check("fv_match_result.candidates", offsetof(fv_match_result, candidates), 4);
  check("fv_match_result.best_coarse_score", offsetof(fv_match_result, best_coarse_score), 8);
  check("fv_match_result.coarse_score", offsetof(fv_match_result, coarse_score), 12);
  check("fv_match_result.direction_score", offsetof(fv_match_result, direction_score), 16);
  check("fv_match_result.decisions", offsetof(fv_match_result, decisions), 20);
  check("fv_match_result.decision", offsetof(fv_match_result, decision), 24);
  check("fv_match_result.distance", offsetof(fv_match_result, distance), 48);
  check("fv_match_result.reserved", offsetof(fv_match_result, reserved), 56);
  check("sizeof(fv_fusion_result)", sizeof(fv_fusion_result), 128);
  check("fv_fusion_result.d13", offsetof(fv_fusion_result, d13), 8);
  check("fv_fusion_result.d23", offsetof(fv_fusion_result, d23), 16);
  check("fv_fusion_result.rule", offsetof(fv_fusion_result, rule), 24);
  check("fv_fusion_result.blank_capture", offsetof(fv_fusion_result, blank_capture), 28);
  check("fv_fusion_result.order", offsetof(fv_fusion_result, order), 32);
  check("fv_fusion_result.same", offsetof(fv_fusion_result, same), 44);
  check("fv_fusion_result.reserved", offsetof(fv_fusion_result, reserved), 52);
  check("sizeof(fv_template_info)", sizeof(fv_template_info), 32);
  check("fv_template_info.stored_crc", offsetof(fv_template_info, stored_crc), 4);
  check("fv_template_info.body_crc", offsetof(fv_template_info, body_crc), 6);
  check("fv_template_info.vein_pixels", offsetof(fv_template_info, vein_pixels), 8);
  check("fv_template_info.reserved", offsetof(fv_template_info, reserved), 12);
  check("sizeof(fv_template_check)", sizeof(fv_template_check), 136);
  check("fv_template_check.first_fault", offsetof(fv_template_check, first_fault), 4);
  check("fv_template_check.info", offsetof(fv_template_check, info), 8);
  check("fv_template_check.reserved", offsetof(fv_template_check, reserved), 104);
  check("sizeof(fv_build)", sizeof(fv_build), 192);
  check("fv_build.target", offsetof(fv_build, target), 16);
  check("fv_build.kernels", offsetof(fv_build, kernels), 64);
  check("fv_build.compiled_kernels", offsetof(fv_build, compiled_kernels), 80);
  check("fv_build.default_keys", offsetof(fv_build, default_keys), 128);
  check("fv_build.reserved", offsetof(fv_build, reserved), 132);
  check("sizeof(fvg_info)", sizeof(fvg_info), 128);
  check("fvg_info.record_size", offsetof(fvg_info, record_size), 4);
  check("fvg_info.encrypted", offsetof(fvg_info, encrypted), 8);
  check("fvg_info.read_only", offsetof(fvg_info, read_only), 12);
  check("fvg_info.fingers", offsetof(fvg_info, fingers), 16);
  check("fvg_info.created_at", offsetof(fvg_info, created_at), 24);
  check("fvg_info.library_version", offsetof(fvg_info, library_version), 32);
  check("fvg_info.key_id", offsetof(fvg_info, key_id), 48);
  check("fvg_info.reserved", offsetof(fvg_info, reserved), 88);
  /* 64-bit fields keep pointers of 4 bytes on 8-byte places. */
  check("sizeof(fvg_entry)", sizeof(fvg_entry), 64);
  check("fvg_entry.name", offsetof(fvg_entry, name), 8);
  check("fvg_entry.enrolled_at", offsetof(fvg_entry, enrolled_at), 16);
  check("fvg_entry.key_id", offsetof(fvg_entry, key_id), 24);
  check("fvg_entry.reserved", offsetof(fvg_entry, reserved), 32);
  check("fvg_problem.name", offsetof(fvg_problem, name), 8);
  check("fvg_problem.status", offsetof(fvg_problem, status), sizeof(void *) == 8 ? 16 : 12);
  check("fvg_problem.message", offsetof(fvg_problem, message), sizeof(void *) == 8 ? 24 : 16);
  check("fvg_problem.reserved", offsetof(fvg_problem, reserved), sizeof(void *) == 8 ? 32 : 24);
  check("sizeof(fvg_problem)", sizeof(fvg_problem), sizeof(void *) == 8 ? 64 : 56);
  /* The capture library's: the same on every target (no pointers). */
  check("sizeof(fvc_geometry)", sizeof(fvc_geometry), 256);
  check("fvc_geometry.sin_q16", offsetof(fvc_geometry, sin_q16), 68);
  check("fvc_geometry.centre_x_q16", offsetof(fvc_geometry, centre_x_q16), 72);
  check("fvc_geometry.midline_slope_q16", offsetof(fvc_geometry, midline_slope_q16), 128);
  check("fvc_geometry.reserved", offsetof(fvc_geometry, reserved), 136);
  check("sizeof(fvc_quality)", sizeof(fvc_quality), 256);
  check("fvc_quality.motion_permille", offsetof(fvc_quality, motion_permille), 72);
  check("fvc_quality.marks", offsetof(fvc_quality, marks), 76);
  check("fvc_quality.finger_across", offsetof(fvc_quality, finger_across), 120);
  check("fvc_quality.reserved", offsetof(fvc_quality, reserved), 124);
  check("sizeof(fvc_enrol_answer)", sizeof(fvc_enrol_answer), 384);
  check("fvc_enrol_answer.capture", offsetof(fvc_enrol_answer, capture), 256);
  check("fvc_enrol_answer.fused", offsetof(fvc_enrol_answer, fused), 292);
  check("fvc_enrol_answer.distance", offsetof(fvc_enrol_answer, distance), 304);
  check("fvc_enrol_answer.reserved", offsetof(fvc_enrol_answer, reserved), 328);
  check("sizeof(fvc_enrol_result)", sizeof(fvc_enrol_result), 128);
  check("fvc_enrol_result.quality", offsetof(fvc_enrol_result, quality), 28);
  check("fvc_enrol_result.distance", offsetof(fvc_enrol_result, distance), 48);
  check("fvc_enrol_result.reserved", offsetof(fvc_enrol_result, reserved), 72);
  printf("%s: %d record layout failures (pointer size %zu)\n", failures ? "FAIL" : "ok", failures,
         sizeof(void *));
  return failures ? 1 : 0;
}
