#include "core/paths/paths.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/util/file.hpp"

namespace orvane::paths {

namespace fs = std::filesystem;

namespace {
std::atomic<FatalHook> fatal_hook{nullptr};
}  // namespace

FatalHook set_fatal_hook(FatalHook hook) { return fatal_hook.exchange(hook); }

void fatal(const char* message) {
    if (FatalHook hook = fatal_hook.load()) hook();
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message);
    std::exit(1);
}

fs::path data_dir() {
    std::error_code ec;
    // The kernel's link names the real file, so a symbolic link used to
    // start the program is already resolved.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) fatal("cannot locate current exe");
    if (!exe.has_parent_path() || exe.parent_path() == exe) fatal("exe has no parent");
    return exe.parent_path() / "data";
}

Result<fs::path> ensure_data_dir() {
    fs::path dir = data_dir();
    if (auto r = create_dirs(dir); !r) return r.error();
    return dir;
}

}  // namespace orvane::paths
