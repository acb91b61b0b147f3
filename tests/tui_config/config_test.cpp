// The configuration file: loading with every failure case, the written bytes,
// and a save that fails without touching the old file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/log/logger.hpp"
#include "app/tui/config.hpp"
#include "core/util/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::tui::config {
namespace {

using keybind::Action;
using keybind::KeyChord;
using keybind::SpecialKey;
using testing::TempDir;

// The log of this test process: installed once, read back per test.
class LogFile {
public:
    // The function-local static is built on the first call, and that is when the logger is
    // installed. A test has to call this before the code it watches, or lines logged earlier never
    // reach this file.
    static LogFile& get() {
        static LogFile instance;
        return instance;
    }
    // Lines written since the last call.
    std::vector<std::string> new_lines() {
        // A log that cannot be read counts as empty, so a test that expects no lines also passes
        // when nothing was ever written.
        std::string all = read_file(path_).value_or("");
        // The clamp matters because substr throws when its start lies past the end, which would
        // happen if the file were now shorter than the stretch already read. With 120 bytes seen
        // and 150 in the file, the last 30 are fresh.
        std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        std::vector<std::string> lines;
        std::istringstream in(fresh);
        // getline also yields a last line without a line feed, and yields nothing at all for empty
        // text, so no new output gives an empty vector.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    const std::filesystem::path& path() const { return path_; }

private:
    // Members are built in the order they are declared, so dir_ exists before path_ is formed from
    // it, and path_ is set before the logger gets it. Moving the declarations would break this.
    LogFile() : path_(dir_ / "orvane.log") { logger::install(path_); }
    TempDir dir_;
    std::filesystem::path path_;
    // Bytes of the log already handed out by new_lines(), counted from the start of the file.
    size_t seen_ = 0;
};

// The marker differs from the contents expected here, so a comparison with a file that was never
// written fails and shows why.
std::string slurp(const std::filesystem::path& p) { return read_file(p).value_or("<missing>"); }

// Binary mode keeps the bytes exactly as given, and the stream closes on return, so a load that
// follows sees the whole file. The parent folder must already exist.
void put(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A missing file is no failure; one that is there but cannot be used gives
// the defaults and says why (the interactive mode logs and shows it).
TEST(ConfigLoad, MissingGivesDefaultsUnreadableGivesDefaultsAndWhy) {
    auto& log = LogFile::get();
    // The log is shared by the whole process, so what earlier tests wrote is read and thrown away.
    // Without this the check for no new lines could fail because of another test.
    log.new_lines();
    TempDir dir;
    // In UTF-8 the byte 0xE9 opens a sequence of three, but a closing quote follows it, so the
    // text is not valid UTF-8 although its TOML structure is sound.
    put(dir / "latin1.toml", "theme = \"nord\"\nquery = \"caf\xe9\"\n");
    std::filesystem::create_directory(dir / "a_folder");
    struct Case {
        const char* leaf;
        std::optional<std::string> why;
    };
    // Only the missing file expects nullopt: the defaults come back in all three cases, so the
    // failure field is what tells them apart.
    for (const Case& c : std::vector<Case>{{"missing.toml", std::nullopt},
                                           {"latin1.toml", "not UTF-8"},
                                           {"a_folder", "a folder"}}) {
        SCOPED_TRACE(c.leaf);
        auto loaded = Config::load_checked(dir / c.leaf);
        EXPECT_EQ(loaded.config, Config{});
        EXPECT_EQ(Config::load(dir / c.leaf), Config{});
        // This has to be an ASSERT: the line below dereferences the failure, which must not happen
        // when it is absent.
        ASSERT_EQ(loaded.failure.has_value(), c.why.has_value());
        if (c.why) {
            EXPECT_EQ(*loaded.failure, (LoadFailure{dir / c.leaf, *c.why}));
        }
    }
    // Both load calls stay silent in the log. Reporting is left to the caller, which gets the
    // reason from load_checked().
    EXPECT_TRUE(log.new_lines().empty());
}

// Each text is written over the same file and loaded. A single bad value discards the entire file,
// so the result must equal the defaults even where other keys were fine, as in the last case with
// its valid theme and crossfade.
TEST(ConfigLoad, InvalidContentGivesDefaultsAndTheReason) {
    struct Case {
        const char* what;
        std::string text;
        std::string reason;  // the failure's reason; empty: any text
    };
    // The float keys differ in strictness: fft_divisor = 12 is refused because it is an integer,
    // while ValidFiles accepts loudness_target = -23. The reasons left empty belong mostly to
    // malformed syntax or nested values, where just a non-empty single line is required.
    const std::vector<Case> cases = {
        {"malformed", "theme = \n", ""},
        {"unterminated string", "theme = \"nord\n", ""},
        {"duplicate key", "theme = \"nord\"\ntheme = \"gruvbox\"\n", ""},
        {"duplicate table", "[filters]\nstatus = \"all\"\n[filters]\ntags = []\n", ""},
        {"theme not a string", "theme = 7\n", "invalid type for `theme`: expected a string"},
        {"no_emoji not a bool", "no_emoji = \"yes\"\n",
         "invalid type for `no_emoji`: expected a boolean"},
        {"last_station not a string", "last_station = 1\n",
         "invalid type for `last_station`: expected a string"},
        {"query not a string", "query = [\"a\"]\n", "invalid type for `query`: expected a string"},
        {"fft_divisor as text", "fft_divisor = \"12\"\n",
         "invalid type for `fft_divisor`: expected a float"},
        {"fft_divisor as integer", "fft_divisor = 12\n",
         "invalid type for `fft_divisor`: expected a float"},
        {"fft_divisor nan", "fft_divisor = nan\n",
         "invalid value for `fft_divisor`: expected a finite number"},
        {"fft_divisor -nan", "fft_divisor = -nan\n",
         "invalid value for `fft_divisor`: expected a finite number"},
        {"fft_divisor inf", "theme = \"nord\"\nfft_divisor = +inf\n",
         "invalid value for `fft_divisor`: expected a finite number"},
        {"fft_divisor -inf", "fft_divisor = -inf\n",
         "invalid value for `fft_divisor`: expected a finite number"},
        {"crossfade not a bool", "crossfade = 0\n",
         "invalid type for `crossfade`: expected a boolean"},
        {"loudness in capitals", "loudness = \"Station\"\n",
         "invalid value for `loudness`: expected \"station\" or \"off\""},
        {"loudness not a string", "loudness = false\n",
         "invalid type for `loudness`: expected a string"},
        {"loudness target not a number", "loudness_target = \"-18\"\n",
         "invalid type for `loudness_target`: expected a float"},
        {"loudness target nan", "loudness_target = nan\n",
         "invalid value for `loudness_target`: expected a finite number"},
        {"mouse not a bool", "mouse = \"off\"\n", "invalid type for `mouse`: expected a boolean"},
        {"minutes as text", "timeshift_minutes = \"30\"\n",
         "invalid type for `timeshift_minutes`: expected an integer"},
        {"minutes as a float", "timeshift_minutes = 30.0\n",
         "invalid type for `timeshift_minutes`: expected an integer"},
        {"megabytes as a bool", "timeshift_max_mb = true\n",
         "invalid type for `timeshift_max_mb`: expected an integer"},
        {"recordings folder not a string", "recordings_dir = [\"/x\"]\n",
         "invalid type for `recordings_dir`: expected a string"},
        {"style in capitals", "spectrum_style = \"Bars\"\n", ""},
        {"style unknown", "spectrum_style = \"lines\"\n", ""},
        {"style not a string", "spectrum_style = 1\n", ""},
        {"keybinding a number", "[keybindings]\nquit = 5\n",
         "invalid type for `quit` in keybindings: expected a string"},
        {"keybindings not a table", "keybindings = \"q\"\n",
         "invalid type for `keybindings`: expected a table of strings"},
        {"keybinding a table", "[keybindings.quit]\nkey = \"q\"\n", ""},
        {"filters not a table", "filters = 1\n", ""},
        {"status in capitals", "[filters]\nstatus = \"Favorites\"\n", ""},
        {"countries not strings", "[filters]\ncountries = [1]\n", ""},
        {"negative bitrate", "[filters]\nbitrate_min = -1\n", ""},
        {"good keys do not survive a bad one",
         "theme = \"nord\"\ncrossfade = false\nno_emoji = \"no\"\n", ""},
    };
    auto& log = LogFile::get();
    log.new_lines();
    TempDir dir;
    for (const auto& c : cases) {
        put(dir / "config.toml", c.text);
        auto loaded = Config::load_checked(dir / "config.toml");
        EXPECT_EQ(loaded.config, Config{}) << c.what;
        // Stops the test before the failure is dereferenced below; a case that loads without
        // complaint would otherwise read an empty optional.
        ASSERT_TRUE(loaded.failure) << c.what;
        EXPECT_EQ(loaded.failure->path, dir / "config.toml");
        const std::string& why = loaded.failure->why;
        EXPECT_FALSE(why.empty()) << c.what;
        // The reason must fit on one line, also where it comes from a syntax error whose text
        // could span several.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        if (!c.reason.empty()) {
            EXPECT_EQ(why, c.reason) << c.what;
        }
    }
    EXPECT_TRUE(log.new_lines().empty());
    // Loading leaves the bad file where it is.
    EXPECT_TRUE(std::filesystem::exists(dir / "config.toml"));
    // Loading must not set a copy aside under kept_path() either; it only reads.
    EXPECT_FALSE(std::filesystem::exists(kept_path(dir / "config.toml")));
}

// Each case changes a default record by hand and compares it whole with the loaded one. A key that
// wrongly touches some other field therefore fails too, and an empty change means that the text
// must have no effect.
TEST(ConfigLoad, ValidFiles) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(Config&)> expect;  // applied to a default record
    };
    // Numbers out of range are pulled to the nearest bound instead of being refused: a target of
    // -3.5 becomes -10 and -1e300 becomes -30. That is unlike a wrong type, nan or an infinity,
    // each of which makes the whole file fail.
    const std::vector<Case> cases = {
        {"empty file", "", [](Config&) {}},
        {"comments only", "# nothing here\n\n", [](Config&) {}},
        {"crossfade off", "crossfade = false\n", [](Config& c) { c.crossfade = false; }},
        {"leveling off at a whole-number target", "loudness = \"off\"\nloudness_target = -23\n",
         [](Config& c) {
             // The file gives -23 without a decimal point, so this also shows that an integer is
             // taken for the target.
             c.leveling = {audio::LoudnessMode::Off, -23.0f};
         }},
        {"targets are kept within -30..-10", "loudness_target = -3.5\n",
         [](Config& c) { c.leveling.target_lufs = -10.0f; }},
        {"a far target too", "loudness_target = -1e300\n",
         [](Config& c) { c.leveling.target_lufs = -30.0f; }},
        {"a huge whole number too", "loudness_target = 9223372036854775807\n",
         [](Config& c) { c.leveling.target_lufs = -10.0f; }},
        {"unknown keys ignored", "volume = 0.3\n[extra]\nx = 1\n", [](Config&) {}},
        {"unknown theme kept as text", "theme = \"Nord\"\n", [](Config& c) { c.theme = "Nord"; }},
        {"ctrl binding", "[keybindings]\nquit = \"^q\"\n",
         [](Config& c) { c.keybindings.set(Action::Quit, KeyChord::chr(U'q', true)); }},
        {"two letters keep the default", "[keybindings]\nquit = \"qq\"\n", [](Config&) {}},
        {"unknown action ignored", "[keybindings]\nfly = \"x\"\nQuit = \"x\"\n", [](Config&) {}},
        {"shared chords kept", "[keybindings]\nplay = \"s\"\n",
         [](Config& c) { c.keybindings.set(Action::Play, KeyChord::chr(U's')); }},
        {"inline tables", "keybindings = { stop = \"tab\" }\nfilters = { status = \"recent\" }\n",
         [](Config& c) {
             // Tab is also the default chord of focus_filters, and that binding stays as it was:
             // loading does not resolve chords that two actions share.
             c.keybindings.set(Action::Stop, KeyChord::key(SpecialKey::Tab));
             c.filters.status = model::StatusFilter::Recent;
         }},
        {"every plain key",
         "theme = \"nord\"\nno_emoji = true\nlast_station = \"u-1\"\nquery = \"  jazz \"\n"
         "fft_divisor = 7.5\ncrossfade = false\nspectrum_style = \"dots\"\nmouse = false\n",
         [](Config& c) {
             c.theme = "nord";
             c.no_emoji = true;
             c.last_station = "u-1";
             // The spaces around the word must survive, since the query is not trimmed on loading.
             c.query = "  jazz ";
             c.fft_divisor = 7.5f;
             c.crossfade = false;
             c.spectrum_style = model::SpectrumStyle::Dots;
             c.mouse = false;
         }},
        {"time-shift off, a small cap, a folder",
         "timeshift_minutes = 0\ntimeshift_max_mb = 16\nrecordings_dir = \"~/Radio\"\n",
         [](Config& c) {
             // Zero is a valid length and is not raised to some minimum, and 16 is the lowest cap,
             // so both values pass unchanged.
             c.timeshift_minutes = 0;
             c.timeshift_max_mb = 16;
             c.recordings_dir = "~/Radio";
         }},
        {"time-shift kept within its bounds", "timeshift_minutes = 100000\ntimeshift_max_mb = 1\n",
         [](Config& c) {
             // 100000 minutes is cut to the upper bound of 240, and a cap of 1 is raised to the
             // lower bound of 16.
             c.timeshift_minutes = 240;
             c.timeshift_max_mb = 16;
         }},
        {"negative and huge counts",
         "timeshift_minutes = -5\ntimeshift_max_mb = 9223372036854775807\n",
         [](Config& c) {
             // Minus five rises to 0. The cap is the largest signed 64-bit number, so it has to be
             // limited before it is narrowed, or it could wrap instead of ending at 4096.
             c.timeshift_minutes = 0;
             c.timeshift_max_mb = 4096;
         }},
        {"an empty folder is the default", "recordings_dir = \"\"\n", [](Config&) {}},
        {"huge divisor saturates", "fft_divisor = 1e300\n",
         [](Config& c) { c.fft_divisor = std::numeric_limits<float>::max(); }},
        {"huge negative divisor saturates", "fft_divisor = -1e300\n",
         [](Config& c) { c.fft_divisor = -std::numeric_limits<float>::max(); }},
        {"filters",
         "[filters]\nstatus = \"blocked\"\ncodecs = [\"MP3\"]\nbitrate_min = 192\nnew = 1\n",
         [](Config& c) {
             // The table also holds an unknown key, new, which is ignored. Filter fields that are
             // not named, such as the tags, keep their defaults.
             c.filters.status = model::StatusFilter::Blocked;
             c.filters.codecs = {"MP3"};
             c.filters.bitrate_min = 192;
         }},
    };
    auto& log = LogFile::get();
    log.new_lines();
    TempDir dir;
    for (const auto& c : cases) {
        put(dir / "config.toml", c.text);
        Config want;
        c.expect(want);
        EXPECT_EQ(Config::load(dir / "config.toml"), want) << c.what;
    }
    EXPECT_TRUE(log.new_lines().empty());
}

// The exact bytes of a default record, so key order and blank lines count. Plain keys must precede
// the first table header, because TOML would assign later ones to that table. Floats carry a
// decimal point: written as 12, fft_divisor would be refused on loading. Values such as the
// station, the query and the mouse setting have no line while they are at their defaults.
const char* const default_file =
    "theme = \"amber-crt\"\n"
    "no_emoji = false\n"
    "fft_divisor = 12.0\n"
    "crossfade = true\n"
    "loudness = \"station\"\n"
    "loudness_target = -18.0\n"
    "timeshift_minutes = 30\n"
    "timeshift_max_mb = 256\n"
    "spectrum_style = \"bars\"\n"
    "\n"
    "[keybindings]\n"
    "play = \"enter\"\n"
    "stop = \"s\"\n"
    "toggle_favorite = \"f\"\n"
    "blacklist = \"B\"\n"
    "shuffle = \"r\"\n"
    "toggle_hide_unplayable = \"h\"\n"
    "enter_search = \"/\"\n"
    "open_settings = \",\"\n"
    "open_help = \"?\"\n"
    "volume_up = \"]\"\n"
    "volume_down = \"[\"\n"
    "focus_filters = \"tab\"\n"
    "quit = \"q\"\n"
    "sleep_timer = \"z\"\n"
    "song_log = \"N\"\n"
    "copy_title = \"y\"\n"
    "like_song = \"L\"\n"
    "add_station = \"a\"\n"
    "edit_station = \"e\"\n"
    "delete_station = \"D\"\n"
    "vote = \"v\"\n"
    "pause = \"space\"\n"
    "seek_back = \"left\"\n"
    "seek_forward = \"right\"\n"
    "seek_back_long = \"S-left\"\n"
    "seek_forward_long = \"S-right\"\n"
    "previous_song = \"<\"\n"
    "next_song = \">\"\n"
    "live = \"l\"\n"
    "keep_song = \"w\"\n"
    "record = \"R\"\n"
    "song_list = \"S\"\n"
    "\n"
    "[filters]\n"
    "status = \"all\"\n"
    "hide_unplayable = false\n";

// Gives every field outside the key bindings a value other than its default, so that each optional
// line shows up in the output. It must be changed together with filled_file, and a new field
// belongs in both.
Config filled_record() {
    Config c;
    c.theme = "rose-pine";
    c.no_emoji = true;
    c.last_station = "96062a7b-0601-11e8-ae97-52543be04c81";
    // Holds Cyrillic letters, which are written as plain UTF-8, and double quotes, which have to
    // be escaped.
    c.query = "\u0420\u0430\u0434\u0438\u043e \"Rock\"";
    c.fft_divisor = 3.0f;
    c.crossfade = false;
    c.leveling = {audio::LoudnessMode::Off, -23.5f};
    c.spectrum_style = model::SpectrumStyle::Mirror;
    c.mouse = false;
    c.keybindings.set(Action::Quit, KeyChord::chr(U'q', true));
    // The second argument is the control flag, written as a leading ^, so this chord appears as
    // "^q".
    c.keybindings.set(Action::SleepTimer, KeyChord::chr(U'Z', false, true));
    // Here the third flag is set, yet the capital letter alone carries it: the file says "Z", with
    // no S- prefix.
    c.keybindings.set(Action::Stop, KeyChord::key(SpecialKey::Esc));
    // A backslash must be doubled inside a TOML basic string, so the file holds two of them
    // between the quotes.
    c.keybindings.set(Action::OpenHelp, KeyChord::chr(U'\\'));
    c.keybindings.set(Action::Pause, KeyChord::chr(U'p'));
    c.keybindings.set(Action::SeekBack, KeyChord::key(SpecialKey::Left, true));
    // With both flags set on a named key the prefixes add up in a fixed order, giving "^S-right".
    c.keybindings.set(Action::SeekForwardLong, KeyChord::key(SpecialKey::Right, true, true));
    // A blank is written as the word space, the same spelling that the default pause binding uses.
    c.keybindings.set(Action::Live, KeyChord::chr(U' '));
    // This and the cap below sit exactly on their bounds, 0 and 4096, so loading them back must
    // not alter them.
    c.timeshift_minutes = 0;
    c.timeshift_max_mb = 4096;
    c.recordings_dir = "/home/u/Radio \"kept\"";
    c.filters.countries = {"DE", "AT"};
    c.filters.tags = {"jazz"};
    c.filters.codecs = {"AAC+"};
    c.filters.bitrate_min = 256;
    c.filters.hide_unplayable = true;
    c.filters.status = model::StatusFilter::Favorites;
    return c;
}

// The bytes expected for filled_record(). Escapes pass through two layers here: the three
// backslashes and a quote in the C++ text become one backslash and a quote in the file, which TOML
// reads as a quote.
const char* const filled_file =
    "theme = \"rose-pine\"\n"
    "no_emoji = true\n"
    "last_station = \"96062a7b-0601-11e8-ae97-52543be04c81\"\n"
    "query = \"\u0420\u0430\u0434\u0438\u043e \\\"Rock\\\"\"\n"
    "fft_divisor = 3.0\n"
    "crossfade = false\n"
    "loudness = \"off\"\n"
    "loudness_target = -23.5\n"
    "timeshift_minutes = 0\n"
    "timeshift_max_mb = 4096\n"
    "recordings_dir = \"/home/u/Radio \\\"kept\\\"\"\n"
    "spectrum_style = \"mirror\"\n"
    "mouse = false\n"
    "\n"
    "[keybindings]\n"
    "play = \"enter\"\n"
    "stop = \"esc\"\n"
    "toggle_favorite = \"f\"\n"
    "blacklist = \"B\"\n"
    "shuffle = \"r\"\n"
    "toggle_hide_unplayable = \"h\"\n"
    "enter_search = \"/\"\n"
    "open_settings = \",\"\n"
    "open_help = \"\\\\\"\n"
    "volume_up = \"]\"\n"
    "volume_down = \"[\"\n"
    "focus_filters = \"tab\"\n"
    "quit = \"^q\"\n"
    "sleep_timer = \"Z\"\n"
    "song_log = \"N\"\n"
    "copy_title = \"y\"\n"
    "like_song = \"L\"\n"
    "add_station = \"a\"\n"
    "edit_station = \"e\"\n"
    "delete_station = \"D\"\n"
    "vote = \"v\"\n"
    "pause = \"p\"\n"
    "seek_back = \"^left\"\n"
    "seek_forward = \"right\"\n"
    "seek_back_long = \"S-left\"\n"
    "seek_forward_long = \"^S-right\"\n"
    "previous_song = \"<\"\n"
    "next_song = \">\"\n"
    "live = \"space\"\n"
    "keep_song = \"w\"\n"
    "record = \"R\"\n"
    "song_list = \"S\"\n"
    "\n"
    "[filters]\n"
    "status = \"favorites\"\n"
    "countries = [\"DE\", \"AT\"]\n"
    "tags = [\"jazz\"]\n"
    "codecs = [\"AAC+\"]\n"
    "bitrate_min = 256\n"
    "hide_unplayable = true\n";

// The second save goes over the first, so it also shows that a longer record fully replaces an
// existing file.
TEST(ConfigSave, WrittenBytes) {
    TempDir dir;
    auto path = dir / "data" / "config.toml";  // the folder is created on save
    Config{}.save(path);
    EXPECT_EQ(slurp(path), default_file);
    filled_record().save(path);
    EXPECT_EQ(slurp(path), filled_file);
    // Reading back closes the circle: the bytes are not only as expected, they also mean the same
    // record.
    EXPECT_EQ(Config::load(path), filled_record());
}

// The same awkward text goes through the plain strings and through an array element, since those
// could be written in different ways.
TEST(ConfigSave, RoundTripsAwkwardValues) {
    // Each text can break a careless writer. TOML drops a line feed right after the opening of a
    // multi-line string, runs of three quotes can end one early, and control bytes are not allowed
    // raw. The last two hold a byte order mark and a character beyond 16 bits.
    const std::vector<std::string> texts = {
        "\nleading line feed",
        "trailing\n",
        "a\r\nb",
        "tab\there",
        "quote ' and \" and \\",
        "'''",
        "\"\"\"",
        "\x01\x1b[31m\x7f",
        "\xef\xbb\xbf",
        "\u00e9\u0436\U0001F600",
    };
    TempDir dir;
    auto path = dir / "config.toml";
    for (const auto& t : texts) {
        Config c;
        c.query = t;
        c.theme = t;
        c.last_station = t;
        c.recordings_dir = t;
        c.filters.tags = {t, "x"};
        c.save(path);
        EXPECT_EQ(Config::load(path), c) << t;
    }
    // Whole numbers such as 2 and 24 need a decimal point to be accepted again, 0.1 has no exact
    // binary form, and the last two lie near the small and large ends of what is practical to
    // write without an exponent.
    for (float f : {2.0f, 24.0f, 0.1f, 12.25f, 1e-7f, 3.4e38f}) {
        Config c;
        c.fft_divisor = f;
        c.save(path);
        // The comparison is exact, so enough digits must be written to restore the very same
        // float.
        EXPECT_EQ(Config::load(path).fft_divisor, f);
    }
}

// Checks the text itself, because a load could not tell a key that is left out from one written
// with its default value.
TEST(ConfigSave, LeavesOutAbsentStationAndEmptyQuery) {
    Config c;
    // A single blank is not empty, so it must be written; only a query of length zero is left out.
    c.query = " ";
    std::string text = c.to_toml();
    EXPECT_EQ(text.find("last_station"), std::string::npos);
    EXPECT_EQ(text.find("recordings_dir"), std::string::npos);
    EXPECT_NE(text.find("query = \" \"\n"), std::string::npos);
    c.query.clear();
    c.last_station = "abc";
    text = c.to_toml();
    EXPECT_EQ(text.find("query"), std::string::npos);
    EXPECT_NE(text.find("last_station = \"abc\"\n"), std::string::npos);
}

// Makes save() fail in two ways, first at the folder and then in the middle of writing. save()
// reports neither to its caller, so the log and the files on disk are what the test can look at.
TEST(ConfigSave, FailureIsLoggedAndKeepsTheOldFile) {
    auto& log = LogFile::get();
    log.new_lines();
    TempDir dir;

    // A parent that is a file: nothing can be written.
    put(dir / "plain", "x");
    Config{}.save(dir / "plain" / "config.toml");
    auto lines = log.new_lines();
    // Exactly one line per failed save, checked with an ASSERT because the next line reads the
    // first element.
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; the system's own reason follows it and is left open.
    EXPECT_EQ(lines[0].rfind("warning: failed to save config.toml: ", 0), 0u) << lines[0];

    // A write that fails part-way (file size limit) leaves the old file whole.
    auto path = dir / "config.toml";
    filled_record().save(path);
    // The later check that the old file is unchanged means something only if a good file is in
    // place now.
    ASSERT_EQ(slurp(path), filled_file);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error instead, and save() can handle it. This must be done
    // before the limit takes effect.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // The limit leaves room for the log line but not for the new file.
    const size_t limit = slurp(LogFile::get().path()).size() + 4096;
    Config big;
    // The query alone exceeds the limit, whatever else is written. With a log of 200 bytes the
    // limit is 4296 and the query has 5296 characters.
    big.query.assign(limit + 1000, 'x');
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without special rights.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    big.save(path);
    // Restored before any check, so that later output is not cut short, and before the signal
    // handler, so that no write can meet the low limit with the default action back in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(slurp(path), filled_file);
    lines = log.new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("warning: failed to save config.toml: ", 0), 0u) << lines[0];
    // A failed save must not leave a partial or temporary file beside the old one; the only names
    // allowed are the two this test made itself.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path().filename() == "config.toml" || entry.path().filename() == "plain")
            << "left behind: " << entry.path();
    }
}

// The [filters] table on its own: the exact complaint for each wrong value,
// and the extremes of what the writer produces reading back.
TEST(ConfigParse, FiltersTable) {
    struct Case {
        const char* name;
        const char* text;                  // body of the table
        std::optional<std::string> error;  // expected message, or success
    };
    // The messages are compared in full, so a change of wording in the parser has to be made here
    // as well. Bitrates are limited to 32 unsigned bits: 4294967296 is one too many, while
    // 4294967295 is used further down as a valid value.
    const std::vector<Case> cases = {
        {"empty table is the defaults", "", std::nullopt},
        {"unknown keys are ignored", "colour = 3\nstatus = \"recent\"", std::nullopt},
        {"status name in capitals", "status = \"All\"",
         "unknown variant `All`, expected one of `all`, `favorites`, `recent`, `blocked`"},
        {"status not a string", "status = 1",
         "invalid type for `status` in filters: expected a string"},
        {"countries not an array", "countries = \"DE\"",
         "invalid type for `countries` in filters: expected an array of strings"},
        {"tags holding a number", "tags = [\"rock\", 3]",
         "invalid type for `tags` in filters: expected an array of strings"},
        {"negative bitrate", "bitrate_min = -1",
         "invalid type for `bitrate_min` in filters: expected an integer from 0 to 4294967295"},
        {"bitrate too large", "bitrate_min = 4294967296",
         "invalid type for `bitrate_min` in filters: expected an integer from 0 to 4294967295"},
        {"bitrate as float", "bitrate_min = 128.0",
         "invalid type for `bitrate_min` in filters: expected an integer from 0 to 4294967295"},
        {"hide as string", "hide_unplayable = \"yes\"",
         "invalid type for `hide_unplayable` in filters: expected a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header comes first so that every line of the body lands in the filters table, not
        // among the plain keys.
        auto got = Config::parse(std::string("[filters]\n") + c.text);
        if (c.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, *c.error);
        } else {
            EXPECT_TRUE(got.ok()) << got.error().message;
        }
    }
    // Only two keys are given; comparing the whole struct shows that the others stay at their
    // defaults.
    auto partial = Config::parse("[filters]\ncodecs = [\"AAC\"]\nbitrate_min = 256");
    ASSERT_TRUE(partial.ok());
    model::BrowseFilters want;
    want.codecs = {"AAC"};
    want.bitrate_min = 256;
    EXPECT_EQ(partial->filters, want);

    Config extremes;
    extremes.filters.status = model::StatusFilter::Blocked;
    extremes.filters.countries = {"DE", "AT"};
    // The first tag mixes both kinds of quote, so neither quoting style works without care; the
    // second holds two-byte UTF-8 characters.
    extremes.filters.tags = {"it's \"rock\"", "\xC3\xA9t\xC3\xA9"};
    extremes.filters.bitrate_min = 4294967295u;
    std::string text = extremes.to_toml();
    // The largest value must appear in plain decimal. Passing through a signed 32-bit number would
    // turn it into -1, which the parser refuses.
    EXPECT_NE(text.find("bitrate_min = 4294967295\n"), std::string::npos) << text;
    auto back = Config::parse(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, extremes);
}

TEST(ConfigParse, ErrorTextIsOneLine) {
    auto r = Config::parse("a = \"x\ny\"\n[[[\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
    EXPECT_NE(r.error().message.find("line 1"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace orvane::tui::config
