/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/*
 * QEMU TCG plugin: counts the guest instructions a program executes, in all
 * and between its markers fv_count_on() and fv_count_off() (see
 * fv_count.cpp).  Every translated block adds its instruction count to a
 * running total with an inline operation; the first instruction of each
 * marker takes a snapshot of the total, and the measured count is the sum of
 * (total at fv_count_off - total at fv_count_on) over the marked regions.
 * The markers are found by their symbol names, so the program must keep its
 * symbol table.  Two classes of instruction that a Cortex-A9 takes longer
 * for are counted in the marked regions as well: NEON instructions on
 * quadword (128-bit) registers or register lists of 128 bits and more, which
 * its 64-bit NEON datapath issues at half rate, and double-precision divides
 * and square roots, which take about 25 cycles each.  Results go to standard
 * error as one line:
 *
 *   fv-insn-count: measured <n> total <n> quad <n> divsqrt <n>
 *
 * Build (the header comes from QEMU's source, see scripts/instr_counts.sh):
 *   gcc -shared -fPIC -O2 -I<dir of qemu-plugin.h> -o libinsn_count.so insn_count_plugin.c
 * Use:
 *   qemu-arm -L /usr/arm-linux-gnueabihf -plugin ./libinsn_count.so prog args...
 *
 * The program is single-threaded, so one counter serves every vCPU.
 */
#include <ctype.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

/* Running counts of every instruction and of the two classes; their values
 * at the latest fv_count_on; their sums over the marked regions. */
enum { kAll, kQuad, kDivSqrt, kClasses };
static uint64_t total[kClasses];
static uint64_t started[kClasses];
static uint64_t measured[kClasses];
static int inside;

static void on_marker_on(unsigned int vcpu, void *udata) {
  (void)vcpu;
  (void)udata;
  if (!inside) {
    inside = 1;
    for (int c = 0; c < kClasses; ++c) started[c] = total[c];
  }
}

static void on_marker_off(unsigned int vcpu, void *udata) {
  (void)vcpu;
  (void)udata;
  if (inside) {
    inside = 0;
    for (int c = 0; c < kClasses; ++c) measured[c] += total[c] - started[c];
  }
}

/* The class of an instruction from its disassembly ("vadd.i8 q8, q8, q9",
 * "vld1.8 {d16, d17}, [r0]!", "vdiv.f64 d7, d17, d16"). */
static int instruction_class(const char *text) {
  if (text[0] != 'v') return kAll;
  if (strncmp(text, "vdiv.f64", 8) == 0 || strncmp(text, "vsqrt.f64", 9) == 0) return kDivSqrt;
  const char *operands = strchr(text, ' ');
  if (operands == NULL) return kAll;
  for (const char *p = operands; *p != '\0'; ++p) {
    if (*p == 'q' && isdigit((unsigned char)p[1]) && !isalnum((unsigned char)p[-1])) return kQuad;
  }
  /* A register list of two or more d registers moves 128 bits or more. */
  const char *list = strchr(operands, '{');
  if (list != NULL) {
    const char *end = strchr(list, '}');
    for (const char *p = list; end != NULL && p < end; ++p)
      if (*p == ',' || *p == '-') return kQuad;
  }
  return kAll;
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  uint64_t in_class[kClasses] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    char *text = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(tb, i));
    if (text != NULL) {
      ++in_class[instruction_class(text)];
      free(text);
    }
  }
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total[kAll], n);
  for (int c = kQuad; c < kClasses; ++c)
    if (in_class[c] != 0)
      qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total[c],
                                               in_class[c]);
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
    const char *name = qemu_plugin_insn_symbol(insn);
    if (name == NULL) continue;
    if (strcmp(name, "fv_count_on") == 0) {
      qemu_plugin_register_vcpu_insn_exec_cb(insn, on_marker_on, QEMU_PLUGIN_CB_NO_REGS, NULL);
    } else if (strcmp(name, "fv_count_off") == 0) {
      qemu_plugin_register_vcpu_insn_exec_cb(insn, on_marker_off, QEMU_PLUGIN_CB_NO_REGS, NULL);
    }
  }
}

static void report(qemu_plugin_id_t id, void *udata) {
  (void)id;
  (void)udata;
  fprintf(stderr,
          "fv-insn-count: measured %" PRIu64 " total %" PRIu64 " quad %" PRIu64 " divsqrt %" PRIu64
          "\n",
          measured[kAll], total[kAll], measured[kQuad], measured[kDivSqrt]);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv) {
  (void)info;
  (void)argc;
  (void)argv;
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, report, NULL);
  return 0;
}
