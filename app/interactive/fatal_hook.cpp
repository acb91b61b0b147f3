#include "app/interactive/fatal_hook.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "app/term/terminal.hpp"
#include "core/util/fatal.hpp"

namespace orvane::tui {

namespace {

FatalHook previous_fatal = nullptr;
std::terminate_handler previous_terminate = nullptr;

// Leaves raw mode and the alternate screen for good (does nothing when the
// terminal is not taken over; no frame is drawn after it), then runs the
// hook that was there before.
void release_then_previous() {
    term::release_for_good();
    if (previous_fatal) previous_fatal();
}

[[noreturn]] void release_then_terminate() {
    term::release_for_good();
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

void install_fatal_hook() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    previous_fatal = set_fatal_hook(release_then_previous);
    previous_terminate = std::set_terminate(release_then_terminate);
    term::install_crash_restore();
}

}  // namespace orvane::tui
