#include "cli/commands.hpp"
namespace fvtool {
void register_eval(CLI::App &, const Globals &, Registry &) {}
}  // namespace fvtool
