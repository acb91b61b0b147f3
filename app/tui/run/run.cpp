#include "app/tui/run/run.hpp"

namespace orvane::tui {

Result<void> run(bool) { return Error("the interactive mode is not available yet"); }

}  // namespace orvane::tui
