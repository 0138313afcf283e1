// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Diagnostics of the host interface: where the library's lines go.
#include "base/diagnostics.hpp"
#include "fingervein/host.h"

extern "C" {

void fv_set_diagnostics(fv_diagnostics_handler handler, void *user) {
  fv::set_diagnostics(handler, user);
}

void fv_diagnostics_stdout(void * /*user*/, const char *line, size_t length) {
  fv::write_to_stdout(line, length);
}

void fv_diagnostics_discard(void * /*user*/, const char * /*line*/, size_t /*length*/) {}

}  // extern "C"
