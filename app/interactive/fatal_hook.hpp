#pragma once
// Gives the terminal back before any fatal error is reported: a fatal error
// of the program (orvane::fatal, from any thread), an exception nobody
// caught, or a signal that ends the process (a crash, SIGQUIT, SIGUSR1, ...).
// Without it the error text would land on the alternate screen of a terminal
// still in raw mode and vanish with it; after it no thread draws again.

namespace orvane::tui {

// Safe to call more than once; later calls do nothing.
void install_fatal_hook();

}  // namespace orvane::tui
