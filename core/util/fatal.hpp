#pragma once
// The one way the program ends on a condition it cannot continue from. The
// failures that once came here are error values now (a thread the system
// refuses, a library function missing from an installed library, no
// executable path); this path is for a broken invariant with no caller to
// report to. From any thread, the installed hook runs first (the interactive
// mode gives the terminal back there), then one line "Error: <message>" goes
// to standard error and the process ends with status 1 without running
// destructors, so threads still running meet no half-torn objects.

#include <string_view>

namespace orvane {

[[noreturn]] void fatal(std::string_view message);

// Code run by fatal() before it prints. Installs `hook` and returns the one
// installed before (null: none), so a hook can chain to its predecessor.
using FatalHook = void (*)();
FatalHook set_fatal_hook(FatalHook hook);

}  // namespace orvane
