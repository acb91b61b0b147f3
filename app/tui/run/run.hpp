#pragma once

#include "core/util/result.hpp"

namespace orvane::tui {

// Runs the full-screen interface until the user quits.
Result<void> run(bool no_emoji);

}  // namespace orvane::tui
