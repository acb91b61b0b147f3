// The cache and recordings folders: the XDG rules, the user-dirs.dirs text,
// a folder typed in the configuration, and the facts read from a real
// environment and file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/paths/paths.hpp"
#include "core/util/limits.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::paths {
namespace {

using Facts = UserFolderFacts;
using std::nullopt;
using std::optional;
using std::string;

// A folder, or the start of the error when `ok` is false.
struct Want {
    string text;
    // True by default, so a case that expects a folder writes only the path, as in
    // {"/xdg/orvane"}, and a case that expects an error adds false.
    bool ok = true;
};

// Failures are reported at lines inside this helper, so the table tests set a SCOPED_TRACE first
// to tell which case failed. A failed ASSERT leaves only the helper, and the caller's loop goes on
// with its next case.
void expect_folder(const Result<std::filesystem::path>& got, const Want& want) {
    // Has to come before the checks below: once both sides agree on success or failure, reading
    // the folder or the error of `got` is valid.
    ASSERT_EQ(got.ok(), want.ok) << (got.ok() ? got->string() : got.error().message);
    // An error is compared by its beginning only: rfind with position 0 can match nowhere but at
    // the start, so the message may go on with details after the expected words.
    if (want.ok)
        EXPECT_EQ(got->string(), want.text);
    else
        EXPECT_EQ(got.error().message.rfind(want.text, 0), 0u) << got.error().message;
}

// As expect_folder, for functions that answer "no path" with nullopt and give no reason. Presence
// is compared first, so `got` is dereferenced only when it holds a path; "-" stands for nullopt in
// the failure message.
void expect_path(const optional<std::filesystem::path>& got, const optional<string>& want) {
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? got->string() : "-");
    if (want) {
        EXPECT_EQ(got->string(), *want);
    }
}

TEST(CacheDir, FollowsXdgCacheHome) {
    struct Case {
        const char* what;
        optional<string> xdg;
        optional<string> home;
        Want want;
    };
    // Only an absolute XDG_CACHE_HOME counts; empty and relative values fall through to .cache
    // under the home folder. An empty home is the same as none, so "rel" with "" leaves nothing to
    // build on and must give the error.
    const std::vector<Case> cases = {
        {"XDG_CACHE_HOME", "/xdg/cache", "/home/u", {"/xdg/cache/orvane"}},
        {"unset", nullopt, "/home/u", {"/home/u/.cache/orvane"}},
        {"empty", "", "/home/u", {"/home/u/.cache/orvane"}},
        {"relative is ignored", "cache", "/home/u", {"/home/u/.cache/orvane"}},
        {"no home but XDG_CACHE_HOME", "/xdg", nullopt, {"/xdg/orvane"}},
        {"no home at all", nullopt, nullopt, {"cannot choose a cache folder", false}},
        {"empty home", "rel", "", {"cannot choose a cache folder", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Facts is filled by position: XDG_CACHE_HOME, XDG_CONFIG_HOME, HOME, then the text of
        // user-dirs.dirs. All are optional strings, so a swapped pair would still compile.
        expect_folder(choose_cache_dir(Facts{c.xdg, nullopt, c.home, nullopt}), c.want);
    }
}

TEST(UserDirsFile, FollowsXdgConfigHome) {
    struct Case {
        const char* what;
        optional<string> xdg;
        optional<string> home;
        optional<string> want;
    };
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME", "/xdg/config", "/home/u", "/xdg/config/user-dirs.dirs"},
        {"unset", nullopt, "/home/u", "/home/u/.config/user-dirs.dirs"},
        {"relative is ignored", "config", "/home/u", "/home/u/.config/user-dirs.dirs"},
        {"no home", nullopt, nullopt, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable under test goes into the second place here, the one for XDG_CONFIG_HOME.
        expect_path(user_dirs_file(Facts{nullopt, c.xdg, c.home, nullopt}), c.want);
    }
}

TEST(UserDirsText, MusicFolder) {
    // What xdg-user-dirs-update writes, with the music line in the middle.
    const string written =
        "# This file is written by xdg-user-dirs-update\n"
        "# If you want to change or add directories, just edit the line you're\n"
        "# interested in. All local changes will be retained on the next run.\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    struct Case {
        const char* what;
        string text;
        optional<string> want;
        // Most cases leave this default; the last ones replace it. A plain string, so "" is how a
        // missing home is passed.
        string home = "/home/u";
    };
    // Two kinds of line must be kept apart. A malformed line is skipped, so "$HOME/a" followed by
    // an unquoted b still gives /home/u/a. A well-formed line that names the home folder itself
    // counts as the last word, so "$HOME/a" followed by "$HOME" gives no folder. Paths are
    // normalised after $HOME is replaced: $HOME/a/../Music/ becomes /home/u/Music.
    const std::vector<Case> cases = {
        {"as written by the tool", written, "/home/u/Musik"},
        {"absolute", "XDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
        {"no final line feed", "XDG_MUSIC_DIR=\"$HOME/M\"", "/home/u/M"},
        {"blanks around =, CR LF", "  XDG_MUSIC_DIR =\t\"$HOME/M\"\r\n", "/home/u/M"},
        {"trailing separator and dots", "XDG_MUSIC_DIR=\"$HOME/a/../Music/\"\n", "/home/u/Music"},
        {"escaped quote and blank", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n",
         "/home/u/My \"Music\""},
        {"the last valid line wins", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"\n",
         "/home/u/b"},
        {"a later invalid line changes nothing", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=b\n",
         "/home/u/a"},
        {"$HOME alone switches it off", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME\"\n",
         nullopt},
        {"$HOME/ too", "XDG_MUSIC_DIR=\"$HOME/\"\n", nullopt},
        {"the home folder spelled out too", "XDG_MUSIC_DIR=\"/home/u\"\n", nullopt},
        {"none", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", nullopt},
        {"empty text", "", nullopt},
        {"commented out", "# XDG_MUSIC_DIR=\"$HOME/M\"\n", nullopt},
        {"another key that starts alike", "XDG_MUSIC_DIRS=\"$HOME/M\"\n", nullopt},
        {"lower case", "xdg_music_dir=\"$HOME/M\"\n", nullopt},
        {"unquoted", "XDG_MUSIC_DIR=$HOME/M\n", nullopt},
        {"unterminated", "XDG_MUSIC_DIR=\"$HOME/M\n", nullopt},
        {"relative", "XDG_MUSIC_DIR=\"Music\"\n", nullopt},
        {"empty value", "XDG_MUSIC_DIR=\"\"\n", nullopt},
        {"$HOMEX is no $HOME", "XDG_MUSIC_DIR=\"$HOMEX/M\"\n", nullopt},
        {"${HOME} is not the format", "XDG_MUSIC_DIR=\"${HOME}/M\"\n", nullopt},
        {"a control character", "XDG_MUSIC_DIR=\"$HOME/M\x1b[2J\"\n", nullopt},
        {"$HOME with a relative home", "XDG_MUSIC_DIR=\"$HOME/M\"\n", nullopt, "home"},
        {"$HOME without a home", "XDG_MUSIC_DIR=\"$HOME/M\"\n", nullopt, ""},
        {"absolute without a home", "XDG_MUSIC_DIR=\"/m\"\n", "/m", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_path(music_dir_from_user_dirs(c.text, c.home), c.want);
    }
}

TEST(UserPath, AbsoluteOrUnderHome) {
    struct Case {
        string text;
        optional<string> home;
        optional<string> want;
    };
    // The home folder matters only for text that starts with "~", so /srv/radio works without one
    // while ~/Radio does not. Only "~" alone or before a slash is replaced; ~other is refused, as
    // are relative paths and text with a line feed.
    const std::vector<Case> cases = {
        {"/srv/radio", "/home/u", "/srv/radio"},
        {"/srv/radio/", "/home/u", "/srv/radio"},
        {"~", "/home/u", "/home/u"},
        {"~/Radio", "/home/u", "/home/u/Radio"},
        {"~/Radio/../Kept", "/home/u", "/home/u/Kept"},
        {"/srv/radio", nullopt, "/srv/radio"},
        {"~/Radio", nullopt, nullopt},
        {"~/Radio", "relative", nullopt},
        {"~other/Radio", "/home/u", nullopt},
        {"Radio", "/home/u", nullopt},
        {"./Radio", "/home/u", nullopt},
        {"", "/home/u", nullopt},
        {"/srv/\nradio", "/home/u", nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expect_path(user_path(c.text, c.home), c.want);
    }
}

TEST(RecordingsDir, ConfiguredThenMusicFolderThenHome) {
    // Depends on $HOME, so the last case, which has this text but no home, finds no music folder
    // either and must fail.
    const string music = "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    struct Case {
        const char* what;
        string configured;
        optional<string> home;
        optional<string> user_dirs;
        Want want;
    };
    // A configured folder is taken as it stands, while a music folder, found or default, gets
    // "orvane" appended: "/srv/kept" stays so, but "$HOME/Musik" becomes /home/u/Musik/orvane. A
    // setting that user_path would refuse, such as "Kept", does not end in an error; the next
    // choice is tried.
    const std::vector<Case> cases = {
        {"configured", "/srv/kept", "/home/u", music, {"/srv/kept"}},
        {"configured under home", "~/Kept", "/home/u", music, {"/home/u/Kept"}},
        {"a relative setting is passed over", "Kept", "/home/u", music, {"/home/u/Musik/orvane"}},
        {"the music folder", "", "/home/u", music, {"/home/u/Musik/orvane"}},
        {"music folder switched off",
         "",
         "/home/u",
         "XDG_MUSIC_DIR=\"$HOME\"\n",
         {"/home/u/Music/orvane"}},
        {"no user-dirs.dirs", "", "/home/u", nullopt, {"/home/u/Music/orvane"}},
        {"an absolute music folder without a home",
         "",
         nullopt,
         "XDG_MUSIC_DIR=\"/m\"\n",
         {"/m/orvane"}},
        {"nothing to go on", "", nullopt, music, {"cannot choose a recordings folder", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_folder(
            choose_recordings_dir(c.configured, Facts{nullopt, nullopt, c.home, c.user_dirs}),
            c.want);
    }
}

// Replaces the whole file. The stream closes on return, so the bytes are written out before the
// caller reads the facts again.
void put(const std::filesystem::path& p, const string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The facts of a real environment: the variables and the file they lead to.
TEST(UserFolderFacts, ReadFromTheEnvironmentAndTheFile) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "config");
    ASSERT_EQ(::setenv("HOME", (dir / "home").c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1), 0);
    // Relative on purpose: the cache folder expected below is the one under HOME.
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", "relative/cache", 1), 0);

    // No file yet: the default music folder.
    Facts facts = user_folder_facts();
    EXPECT_EQ(facts.user_dirs, nullopt);
    expect_folder(choose_recordings_dir("", facts), {(dir / "home/Music/orvane").string()});
    expect_folder(choose_cache_dir(facts), {(dir / "home/.cache/orvane").string()});

    put(dir / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // Facts are a snapshot, so they are read anew after every change to the file.
    facts = user_folder_facts();
    expect_folder(choose_recordings_dir("", facts), {(dir / "home/Tunes/orvane").string()});

    // Only the file's first bytes are read: a line past them says nothing.
    put(dir / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n" +
                                           string(limits::kUserDirsBytes, '#') +
                                           "\nXDG_MUSIC_DIR=\"$HOME/Late\"\n");
    facts = user_folder_facts();
    ASSERT_TRUE(facts.user_dirs);
    // The filler alone is as long as the limit, so the second music line starts past it. Had it
    // been read, the last valid line would win and the folder would be Late instead of Tunes.
    EXPECT_EQ(facts.user_dirs->size(), limits::kUserDirsBytes);
    expect_folder(choose_recordings_dir("", facts), {(dir / "home/Tunes/orvane").string()});

    // A folder where the file should be is no file.
    std::filesystem::remove(dir / "config/user-dirs.dirs");
    std::filesystem::create_directory(dir / "config/user-dirs.dirs");
    facts = user_folder_facts();
    expect_folder(choose_recordings_dir("", facts), {(dir / "home/Music/orvane").string()});
    // Nor is a pipe, and reading it does not wait for a writer.
    std::filesystem::remove(dir / "config/user-dirs.dirs");
    // Opening a pipe for reading normally blocks until a writer opens it. None ever does here, so
    // a plain blocking open would hang the test at the next call.
    ASSERT_EQ(::mkfifo((dir / "config/user-dirs.dirs").c_str(), 0600), 0);
    facts = user_folder_facts();
    expect_folder(choose_recordings_dir("", facts), {(dir / "home/Music/orvane").string()});
}

}  // namespace
}  // namespace orvane::paths
