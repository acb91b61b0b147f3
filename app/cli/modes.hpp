#pragma once
// The two modes that live outside the search code of the entry point.

#include <string>

#include "core/util/result.hpp"

namespace orvane::cli {

// Plays `url` and prints the engine's status reports until interrupted.
Result<void> run_play_mode(const std::string& url);

}  // namespace orvane::cli
