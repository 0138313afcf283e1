// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The tool's commands.  Each register_* function adds its subcommands to the
// application; after parsing, main() runs the one that was chosen.
#ifndef FINGERVEIN_TOOLS_COMMANDS_HPP
#define FINGERVEIN_TOOLS_COMMANDS_HPP

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "cli/common.hpp"

namespace fvtool {

struct Command {
  CLI::App *sub;
  std::function<int()> run;  // returns the exit code; throws ToolError
};
using Registry = std::vector<Command>;

void register_basic(CLI::App &app, const Globals &globals, Registry &registry);
void register_gallery(CLI::App &app, const Globals &globals, Registry &registry);
void register_synth(CLI::App &app, const Globals &globals, Registry &registry);
void register_eval(CLI::App &app, const Globals &globals, Registry &registry);
void register_roi(CLI::App &app, const Globals &globals, Registry &registry);
void register_capture(CLI::App &app, const Globals &globals, Registry &registry);
void register_explain(CLI::App &app, const Globals &globals, Registry &registry);

// Runs the tool as main() does (used by main and by in-process tests).
int run_tool(int argc, const char *const *argv);

}  // namespace fvtool

#endif
