#include "cli/commands.hpp"
namespace fvtool {
void register_basic(CLI::App &, const Globals &, Registry &) {}
}  // namespace fvtool
