#include "core/util/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane {

namespace {
std::atomic<FatalHook> fatal_hook{nullptr};
std::atomic<bool> ending{false};
}  // namespace

FatalHook set_fatal_hook(FatalHook hook) { return fatal_hook.exchange(hook); }

void fatal(std::string_view message) {
    // The first fatal error is the one reported; a second thread arriving
    // here waits for the first to end the process.
    if (ending.exchange(true)) {
        for (;;) ::pause();
    }
    if (FatalHook hook = fatal_hook.load()) hook();
    std::fflush(stdout);
    std::string line = "Error: ";
    line.append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace orvane
