/*
 * Works out the folders for the program's data, cache and recordings. `data_dir` and
 * `user_folder_facts` gather facts from the environment, the password database and the file
 * system. The choose functions then decide from those facts alone, without touching the system,
 * trying sources in a fixed order until one gives a usable path. Only `ensure_data_dir` creates a
 * folder, and it chooses a second time afterwards because creating one can change the facts.
 */
#include "core/paths/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/util/file.hpp"
#include "core/util/limits.hpp"

namespace orvane::paths {

namespace fs = std::filesystem;

namespace {

// Makes an empty value count as an unset one, so a variable set to "" falls through to the next
// source.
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
    // sysconf gives -1 when the system names no size, hence the fixed buffer size as fallback.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` null when the user has no entry, so the return code alone
    // does not prove success.
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return std::nullopt;
    // `pw_dir` points into `buf`, so it is copied before the buffer goes.
    return std::string(found->pw_dir);
}

// The value of an XDG variable, when it is an absolute path; a relative
// one is invalid and ignored, as an unset one.
std::optional<fs::path> absolute_xdg(const std::optional<std::string>& value) {
    auto v = non_empty(value);
    if (!v || !fs::path(*v).is_absolute()) return std::nullopt;
    return fs::path(*v);
}

bool has_control(std::string_view s) {
    for (char c : s) {
        // Where char is signed, bytes from 0x80 are negative and would pass as below 0x20; the
        // cast keeps UTF-8 names from being taken for controls.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) return true;
    }
    return false;
}

// `p` without "." and ".." parts and without a trailing separator.
fs::path tidy(const fs::path& p) {
    fs::path out = p.lexically_normal();
    // lexically_normal keeps a trailing separator: "/a/b/" has no filename, and its parent is
    // "/a/b". The root has no relative part and stays "/".
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

// The first `max` bytes of a file, or nothing when it cannot be read.
std::optional<std::string> read_head(const fs::path& path, size_t max) {
    // A failed read and a read that yields nothing look the same to the caller.
    auto read = read_user_file(path, max);
    return read ? *read : std::nullopt;
}

// What one line of user-dirs.dirs says of XDG_MUSIC_DIR: nothing when it
// says nothing valid; else the folder, or an empty path for the home folder
// itself.
std::optional<fs::path> music_line(std::string_view line, std::string_view home) {
    constexpr std::string_view kKey = "XDG_MUSIC_DIR";
    constexpr std::string_view kHome = "$HOME";
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(kKey)) return std::nullopt;
    line.remove_prefix(kKey.size());
    skip_blanks();
    // Also turns away longer names that merely begin with the key, such as XDG_MUSIC_DIRS.
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A backslash takes the next character literally, so \" does not close the value.
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed || has_control(value)) return std::nullopt;
    std::string_view v = value;
    if (v.starts_with(kHome)) {
        v.remove_prefix(kHome.size());
        if (!v.empty() && v.front() != '/') return std::nullopt;  // "$HOMEX" is not $HOME
        if (home.empty() || home.front() != '/') return std::nullopt;
        const fs::path dir = tidy(fs::path(std::string(home) + std::string(v)));
        // With home "/home/a", "$HOME/Music" gives "/home/a/Music", while "$HOME/" tidies to the
        // home folder itself and gives the empty path.
        return dir == tidy(fs::path(home)) ? fs::path() : dir;
    }
    if (v.empty() || v.front() != '/') return std::nullopt;
    const fs::path dir = tidy(fs::path(std::string(v)));
    return !home.empty() && dir == tidy(fs::path(home)) ? fs::path() : dir;
}

}  // namespace

Result<fs::path> choose_data_dir(const DataDirFacts& facts) {
    if (auto dir = non_empty(facts.orvane_data_dir)) return fs::path(*dir);
    // An existing data folder beside the executable is used unless it is shared; when there is
    // none, the executable's folder must be writable so one can be made.
    if (facts.data_exists ? !facts.data_shared : facts.exe_dir_writable)
        return facts.exe_dir / "data";
    // A relative XDG_DATA_HOME is invalid and ignored, as for an unset one.
    if (auto xdg = absolute_xdg(facts.xdg_data_home)) return *xdg / "orvane";
    if (auto home = non_empty(facts.home)) return fs::path(*home) / ".local/share/orvane";
    return Error("cannot choose a data folder: HOME is not set (set ORVANE_DATA_DIR)");
}

Result<fs::path> data_dir() {
    DataDirFacts facts;
    facts.orvane_data_dir = non_empty(env("ORVANE_DATA_DIR"));
    // The override settles the choice, so the executable need not be located at all.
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
    // Shared means owned by another user or writable by group or others: mode 0775 counts, 0755
    // does not.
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
    // If someone else's data/ has appeared meanwhile, the second choice falls through to the XDG
    // or home folder, which still has to be created.
    if (chosen != dir) ORVANE_TRY(create_dirs(chosen, "data folder"));
    return chosen;
}

Result<fs::path> choose_cache_dir(const UserFolderFacts& facts) {
    if (auto xdg = absolute_xdg(facts.xdg_cache_home)) return *xdg / "orvane";
    if (auto home = non_empty(facts.home)) return fs::path(*home) / ".cache/orvane";
    return Error("cannot choose a cache folder: HOME is not set");
}

std::optional<fs::path> user_dirs_file(const UserFolderFacts& facts) {
    if (auto xdg = absolute_xdg(facts.xdg_config_home)) return *xdg / "user-dirs.dirs";
    if (auto home = non_empty(facts.home)) return fs::path(*home) / ".config/user-dirs.dirs";
    return std::nullopt;
}

std::optional<fs::path> music_dir_from_user_dirs(std::string_view text, std::string_view home) {
    // The last valid line wins; an invalid line after it does not undo it.
    std::optional<fs::path> last;  // an empty path: switched off
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline; taking all the remaining text then ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto dir = music_line(line, home)) last = std::move(dir);
    }
    if (!last || last->empty()) return std::nullopt;
    return last;
}

std::optional<fs::path> user_path(std::string_view text, const std::optional<std::string>& home) {
    if (text.empty() || has_control(text)) return std::nullopt;
    if (text.front() == '/') return tidy(fs::path(std::string(text)));
    // Only the user's own home is expanded: "~/Radio" becomes home plus "/Radio", while "~bob/x"
    // and relative paths give nothing.
    if (text != "~" && !text.starts_with("~/")) return std::nullopt;
    auto h = non_empty(home);
    if (!h || h->front() != '/') return std::nullopt;
    return tidy(fs::path(*h + std::string(text.substr(1))));
}

Result<fs::path> choose_recordings_dir(std::string_view configured, const UserFolderFacts& facts) {
    // An empty or unusable setting is not an error; the choice moves on to the music folder.
    if (auto dir = user_path(configured, facts.home)) return *dir;
    const std::string home = non_empty(facts.home).value_or("");
    if (facts.user_dirs) {
        // A music folder switched off by pointing it at home gives nothing here, so recordings go
        // under Music/orvane instead.
        if (auto music = music_dir_from_user_dirs(*facts.user_dirs, home)) return *music / "orvane";
    }
    if (!home.empty()) return fs::path(home) / "Music/orvane";
    return Error("cannot choose a recordings folder: HOME is not set (set recordings_dir)");
}

UserFolderFacts user_folder_facts() {
    UserFolderFacts facts;
    facts.xdg_cache_home = env("XDG_CACHE_HOME");
    facts.xdg_config_home = env("XDG_CONFIG_HOME");
    facts.home = non_empty(env("HOME"));
    if (!facts.home) facts.home = home_from_passwd();
    // Needs `xdg_config_home` and `home` filled in first, since they locate the file. If it cannot
    // be read, `user_dirs` stays unset and the default music folder applies.
    if (auto file = user_dirs_file(facts))
        facts.user_dirs = read_head(*file, limits::kUserDirsBytes);
    return facts;
}

}  // namespace orvane::paths
