#pragma once
// The play mode: a stream URL played with status lines, no interface.

#include <string>

#include "core/util/result.hpp"

namespace orvane::cli {

// Plays `url` and prints the engine's status reports until interrupted.
Result<void> run_play_mode(const std::string& url);

}  // namespace orvane::cli
