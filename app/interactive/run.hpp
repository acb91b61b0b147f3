#pragma once

#include "core/util/result.hpp"

namespace orvane::tui {

// Runs the full-screen interface until the user quits (or a SIGTERM/SIGHUP
// arrives, which quits the same way): settings and lists are saved and the
// terminal is given back in every case. Errors of the data folder, the
// station cache, the audio engine and the terminal are returned.
Result<void> run(bool no_emoji);

}  // namespace orvane::tui
