// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/commands.hpp"

int main(int argc, char **argv) { return fvtool::run_tool(argc, argv); }
