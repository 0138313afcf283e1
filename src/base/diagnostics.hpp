// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Where the library's diagnostic lines go: the one sink every line passes
// through.  Until a host installs a sink (fv_set_diagnostics of host.h), the
// recognition functions of fingervein.h print their lines on standard output
// with printf and puts, exactly as those functions print them, and the fv_
// functions print nothing.  A sink of the host takes the lines of both, or
// drops them all.  The setting is process-wide; each call of the library
// takes it once, when it starts, and sends all of its lines there.
#pragma once

#include <cstddef>

#include "fingervein/host.h"

namespace fv {

// One call's sink, taken from the process-wide setting when the call starts.
// A small value: copy it, pass it down to the stages that print.
class Diagnostics {
 public:
  // The setting as it stands now (handler and user data read as one pair),
  // for a recognition function of fingervein.h (standard output unless a
  // sink is installed) and for an fv_ function (silent unless a sink is
  // installed).
  static Diagnostics current();
  static Diagnostics for_host_call();
  // A sink that drops every line, for internal calls whose lines nobody
  // asked for.
  static Diagnostics none() { return Diagnostics(Kind::none, nullptr, nullptr); }

  // A line in printf's terms: with the default, printf itself prints it.
  void print(const char *format, ...) const __attribute__((format(printf, 2, 3)));
  // A line in puts' terms: the text and a newline.
  void line(const char *text) const;

  bool silent() const { return kind_ == Kind::none; }

 private:
  enum class Kind { standard_output, handler, none };
  Diagnostics(Kind kind, fv_diagnostics_handler handler, void *user)
      : kind_(kind), handler_(handler), user_(user) {}
  // The setting as it stands, where standard output is the default or not.
  static Diagnostics taken(bool prints_by_default);

  Kind kind_;
  fv_diagnostics_handler handler_;
  void *user_;
};

// Changes the process-wide setting (fv_set_diagnostics): nullptr restores the
// default, fv_diagnostics_stdout prints every line on standard output,
// fv_diagnostics_discard drops every line, any other handler receives them
// with `user`.
void set_diagnostics(fv_diagnostics_handler handler, void *user);

// The default sink's own output of one line: its bytes on standard output.
void write_to_stdout(const char *line, std::size_t length);

}  // namespace fv
