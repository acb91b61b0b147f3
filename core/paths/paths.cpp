#include "core/paths/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/util/file.hpp"

namespace orvane::paths {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_from_passwd() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return std::nullopt;
    return std::string(found->pw_dir);
}

}  // namespace

Result<fs::path> choose_data_dir(const DataDirFacts& facts) {
    if (auto dir = non_empty(facts.orvane_data_dir)) return fs::path(*dir);
    if (facts.data_exists ? !facts.data_shared : facts.exe_dir_writable)
        return facts.exe_dir / "data";
    // A relative XDG_DATA_HOME is invalid and ignored, as for an unset one.
    if (auto xdg = non_empty(facts.xdg_data_home); xdg && fs::path(*xdg).is_absolute())
        return fs::path(*xdg) / "orvane";
    if (auto home = non_empty(facts.home)) return fs::path(*home) / ".local/share/orvane";
    return Error("cannot choose a data folder: HOME is not set (set ORVANE_DATA_DIR)");
}

Result<fs::path> data_dir() {
    DataDirFacts facts;
    facts.orvane_data_dir = non_empty(env("ORVANE_DATA_DIR"));
    if (facts.orvane_data_dir) return choose_data_dir(facts);
    std::error_code ec;
    // The kernel's link names the real file, so a symbolic link used to
    // start the program is already resolved.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return Error("cannot locate the running executable: " + ec.message());
    if (!exe.has_parent_path() || exe.parent_path() == exe)
        return Error("the executable " + exe.string() + " has no folder");
    facts.exe_dir = exe.parent_path();
    struct stat data {};
    facts.data_exists = ::stat((facts.exe_dir / "data").c_str(), &data) == 0;
    facts.data_shared = facts.data_exists && S_ISDIR(data.st_mode) &&
                        (data.st_uid != ::getuid() || (data.st_mode & (S_IWGRP | S_IWOTH)) != 0);
    facts.exe_dir_writable = ::access(facts.exe_dir.c_str(), W_OK) == 0;
    facts.xdg_data_home = env("XDG_DATA_HOME");
    facts.home = non_empty(env("HOME"));
    if (!facts.home) facts.home = home_from_passwd();
    return choose_data_dir(facts);
}

Result<fs::path> ensure_data_dir() {
    ORVANE_TRY_ASSIGN(fs::path dir, data_dir());
    ORVANE_TRY(create_dirs(dir, "data folder"));
    // Chosen again with the folder in place: in a folder others can write
    // in, someone may have made data/ first, and theirs is not used.
    ORVANE_TRY_ASSIGN(fs::path chosen, data_dir());
    if (chosen != dir) ORVANE_TRY(create_dirs(chosen, "data folder"));
    return chosen;
}

}  // namespace orvane::paths
