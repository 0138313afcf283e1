/*
 * QEMU TCG plugin: counts the guest instructions a program executes, in all
 * and between its markers fv_count_on() and fv_count_off() (see
 * fv_count.cpp).  Every translated block adds its instruction count to a
 * running total with an inline operation; the first instruction of each
 * marker takes a snapshot of the total, and the measured count is the sum of
 * (total at fv_count_off - total at fv_count_on) over the marked regions.
 * The markers are found by their symbol names, so the program must keep its
 * symbol table.  Results go to standard error as one line:
 *
 *   fv-insn-count: measured <n> total <n>
 *
 * Build (the header comes from QEMU's source, see scripts/instr_counts.sh):
 *   gcc -shared -fPIC -O2 -I<dir of qemu-plugin.h> -o libinsn_count.so insn_count_plugin.c
 * Use:
 *   qemu-arm -L /usr/arm-linux-gnueabihf -plugin ./libinsn_count.so prog args...
 *
 * The program is single-threaded, so one counter serves every vCPU.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t total;    /* instructions executed so far */
static uint64_t started;  /* total at the latest fv_count_on */
static uint64_t measured; /* instructions inside marked regions */
static int inside;

static void on_marker_on(unsigned int vcpu, void *udata) {
  (void)vcpu;
  (void)udata;
  if (!inside) {
    inside = 1;
    started = total;
  }
}

static void on_marker_off(unsigned int vcpu, void *udata) {
  (void)vcpu;
  (void)udata;
  if (inside) {
    inside = 0;
    measured += total - started;
  }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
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
  fprintf(stderr, "fv-insn-count: measured %" PRIu64 " total %" PRIu64 "\n", measured, total);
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
