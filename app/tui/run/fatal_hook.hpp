#pragma once
// Gives the terminal back before any fatal error is reported: a fatal error
// of the program (paths::fatal), an exception nobody caught, or a crash
// signal. Without it the error text would land on the alternate screen of a
// terminal still in raw mode and vanish with it.

namespace orvane::tui {

// Safe to call more than once; later calls do nothing.
void install_fatal_hook();

}  // namespace orvane::tui
