/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* The public headers compile as strict C99. */
#include <fingervein/fingervein.h>
#include <fingervein/host.h>
#include <fingervein/template_layout.h>

int fv_header_c99_probe(void);
int fv_header_c99_probe(void) {
  const char *(*version)(void) = fv_version;
  uint32_t (*version_number)(void) = fv_version_number;
  return FV_TEMPLATE_SIZE == FV_TEMPLATE_LAYOUT_SIZE && FV_RECORD_SIZE == FV_RECORD_LAYOUT_SIZE &&
         version != 0 && version_number != 0;
}
