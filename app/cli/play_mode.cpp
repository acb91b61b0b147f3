#include "app/cli/modes.hpp"

namespace orvane::cli {

Result<void> run_play_mode(const std::string&) {
    return Error("play mode is not available yet");
}

}  // namespace orvane::cli
