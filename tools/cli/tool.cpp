// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/commands.hpp"
#include "cli/plot.hpp"
#include "fingervein/host.h"

namespace fvtool {

namespace {

// "fingervein 1.0.0" and, verbose, how the library was built.
std::string version_text(bool verbose) {
  std::string text = std::string("fingervein ") + fv_version();
  if (!verbose) return text;
  fv_build b;
  fv_build_info(&b);
  text += std::string("\ntarget: ") + b.target + "\nkernels: " + b.kernels +
          " (compiled: " + b.compiled_kernels + ")\ntemplate keys: " +
          (b.default_keys != 0 ? "the public defaults: anyone can unscramble these templates; "
                                 "build with keys of your own for a deployment"
                               : "set for this build");
  return text;
}

// A person at a terminal is told once that templates are scrambled with
// keys anyone has; scripts and logs that read stderr are left alone.
void warn_of_default_keys() {
  fv_build b;
  if (fv_build_info(&b) != FV_OK || b.default_keys == 0 || isatty(STDERR_FILENO) == 0) return;
  std::fprintf(stderr,
               "fingervein: warning: this build scrambles templates with the public default "
               "keys; a deployment builds with its own (see --version --verbose)\n");
}

}  // namespace

int run_tool(int argc, const char *const *argv) {
  CLI::App app{
      "fingervein: try the finger-vein library on your own images.\n"
      "Extract templates, enrol fingers into gallery databases, identify and verify, inspect "
      "templates, crop the finger out of full frames, show every stage of extraction and "
      "comparison, and measure accuracy on a dataset (or on synthetic captures).\n"
      "Exit codes: 0 success, 1 negative result (no match, rejected enrolment, bad framing), "
      "2 error (missing or unreadable file, wrong size, image too small, damaged record, row "
      "or probe)."};
  app.set_help_all_flag("--help-all", "Help for every command");
  // The version of the library that is loaded, which is the tool's own;
  // with --verbose anywhere on the line, how it was built.
  const bool verbose_version = std::any_of(
      argv + 1, argv + argc, [](const char *a) { return std::strcmp(a, "--verbose") == 0; });
  app.set_version_flag(
      "--version", [verbose_version] { return version_text(verbose_version); },
      "Show the version (with --verbose: target, vector kernels, template keys) and exit");
  app.fallthrough();
  app.require_subcommand(1, 1);
  Globals globals;
  app.add_flag("--verbose", globals.verbose,
               "Show the library's diagnostic lines (on stderr) and more detail");
  app.add_option("--threads", globals.threads, "Worker threads (default: one per core)")
      ->check(CLI::Range(1, 1024));
  Registry registry;
  register_basic(app, globals, registry);
  register_gallery(app, globals, registry);
  register_synth(app, globals, registry);
  register_eval(app, globals, registry);
  register_roi(app, globals, registry);
  register_capture(app, globals, registry);
  register_explain(app, globals, registry);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kError;
  }
  redirect_library_output(globals.verbose);
  install_file_signal_handlers();
  // Templates, records and the decrypted records of sealed galleries pass
  // through this process: a core dump of it would hold them all.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  warn_of_default_keys();
  int rc = kError;
  try {
    for (const Command &c : registry) {
      if (c.sub->parsed()) {
        rc = c.run();
        break;
      }
    }
  } catch (const ToolError &e) {
    std::fflush(out());
    std::fprintf(stderr, "fingervein: %s\n", e.what());
    rc = kError;
  } catch (const std::bad_alloc &) {
    std::fflush(out());
    std::fprintf(stderr, "fingervein: out of memory\n");
    rc = kError;
  } catch (const std::exception &e) {
    std::fflush(out());
    std::fprintf(stderr, "fingervein: error: %s\n", e.what());
    rc = kError;
  }
  std::fflush(out());
  release_drawing_caches();
  return rc;
}

}  // namespace fvtool
