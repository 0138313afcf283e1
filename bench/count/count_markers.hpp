// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Markers of the region that an instruction counter measures: the dynamic
// extent of fv_count_measured(), between fv_count_on() and fv_count_off().
// Callgrind toggles collection on fv_count_measured; the qemu plugin
// (insn_count_plugin.c) snapshots its count at the two markers, found by
// symbol name.  Include this in exactly one source file of a program.
#pragma once

extern "C" {
// Empty, but never inlined or merged.
__attribute__((noinline)) void fv_count_on() { __asm__ volatile("" ::: "memory"); }
__attribute__((noinline)) void fv_count_off() { __asm__ volatile("" ::: "memory"); }

// Runs work(context) between the two markers.
__attribute__((noinline)) void fv_count_measured(void (*work)(void *), void *context) {
  fv_count_on();
  work(context);
  fv_count_off();
  __asm__ volatile("" ::: "memory");
}
}
