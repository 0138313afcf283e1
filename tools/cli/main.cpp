#include "cli/commands.hpp"

int main(int argc, char **argv) { return fvtool::run_tool(argc, argv); }
