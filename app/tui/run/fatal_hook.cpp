#include "app/tui/run/fatal_hook.hpp"

#include <atomic>
#include <exception>

#include "app/term/terminal.hpp"
#include "core/paths/paths.hpp"

namespace orvane::tui {

namespace {

paths::FatalHook previous_fatal = nullptr;
std::terminate_handler previous_terminate = nullptr;

// Leaves raw mode and the alternate screen (does nothing when the terminal
// is not taken over), then runs the hook that was there before.
void restore_then_previous() {
    term::emergency_restore();
    if (previous_fatal) previous_fatal();
}

[[noreturn]] void restore_then_terminate() {
    term::emergency_restore();
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

void install_fatal_hook() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    previous_fatal = paths::set_fatal_hook(restore_then_previous);
    previous_terminate = std::set_terminate(restore_then_terminate);
    term::install_crash_restore();
}

}  // namespace orvane::tui
