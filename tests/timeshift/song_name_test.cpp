// A kept song's file name and tags from what a station sent, hostile
// titles included: what comes out must be one safe path component on any
// file system, and tags with nothing a terminal or player would act on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/text/text.hpp"
#include "core/timeshift/song_name.hpp"
#include "core/util/limits.hpp"

namespace orvane::audio::timeshift {
namespace {

// Runs the functions that turn a station's title, name and address into file names, tags and a
// local start time, and compares their results with exact tables. Base names also go through
// expect_safe_name, so a table entry that was itself unsafe would still fail, and random bytes are
// held to those rules alone. kStart is the one start time shared by names, which show it as 14-30,
// and tags, which show it as 14:30. Only the SongTime test changes process state, the TZ variable,
// and it puts that back before it ends.
const LocalTime kStart{2024, 5, 1, 14, 30};

// What every base name must be, whatever came in.
void expect_safe_name(const std::string& name, const std::string& from) {
    // Callers loop over many inputs, so each failure below has to say which one it came from.
    SCOPED_TRACE("from \"" + from + "\": \"" + name + "\"");
    // Stops this helper before front() and back() are called on an empty string; the calling test
    // still goes on.
    ASSERT_FALSE(name.empty());
    // The cap counts bytes, not characters, as file systems do.
    EXPECT_LE(name.size(), limits::kSongNameBytes);
    EXPECT_TRUE(text::is_valid_utf8(name));
    EXPECT_EQ(name.find_first_of("/\\:*?\"<>|"), std::string::npos);
    // Walks code points, not bytes: U+202E takes three bytes, and none of them alone would show as
    // a format control.
    for (char32_t cp : text::decode(name)) {
        EXPECT_FALSE(text::is_control(cp)) << std::hex << uint32_t(cp);
        EXPECT_FALSE(text::is_format_control(cp)) << std::hex << uint32_t(cp);
        // A plain space is the only blank let through, so tabs, line ends and U+00A0 must have
        // been folded by now.
        EXPECT_TRUE(cp == U' ' || !text::is_whitespace(cp)) << std::hex << uint32_t(cp);
    }
    EXPECT_NE(name.front(), '.');
    // A leading dash could be read as an option when the name is passed to a command.
    EXPECT_NE(name.front(), '-');
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), '.');
    EXPECT_NE(name.back(), ' ');
    // Runs of blanks must have shrunk to one space, also where a dropped character stood between
    // two of them.
    EXPECT_EQ(name.find("  "), std::string::npos);
}

TEST(SongName, FromTheStreamTitle) {
    struct Case {
        std::optional<std::string> title;
        // Reaches the name only when the title leaves nothing; the expected names below show which
        // of the two was used.
        std::string station;
        std::string name;
    };
    // In "../../etc/passwd" each slash becomes an underscore and the leading dots go, which gives
    // "_.._etc_passwd". Leading dots, dashes and blanks are stripped in any mix, so " . - .Song"
    // ends as "Song", but a dash at the end stays. If the station leaves nothing either, the date
    // and time stand alone, so a name is never empty.
    const std::vector<Case> cases = {
        {"Miles Davis - So What", "Jazz FM", "Miles Davis - So What"},
        {"  Miles Davis  -   So What ", "Jazz FM", "Miles Davis - So What"},
        {"Nina Simone \u2013 Feeling Good", "Jazz FM", "Nina Simone - Feeling Good"},
        {"So What", "Jazz FM", "So What"},
        {"Artist only - ", "Jazz FM", "Artist only -"},
        // Path separators and what FAT refuses.
        {"AC/DC - Back in Black", "", "AC_DC - Back in Black"},
        {"../../etc/passwd", "", "_.._etc_passwd"},
        {"C:\\Windows\\win.ini", "", "C__Windows_win.ini"},
        {"Who: What? \"Why\" <Where> |How| *", "", "Who_ What_ _Why_ _Where_ _How_ _"},
        // Controls: blanks fold into spaces, the others go.
        {"Tab\there\nnew\r\nline", "", "Tab here new line"},
        {"Bell\x07 and \x1b[31mred", "", "Bell and [31mred"},
        {"A\u00A0\u3000B", "", "A B"},
        // Invalid bytes are marked, one each.
        {"Bad \xff\xfe bytes", "", "Bad __ bytes"},
        {"Cut \xe2\x82", "", "Cut __"},
        // Bidi overrides could make "evil\u202Egpj.mp3" show as "evilmp3.jpg".
        {"evil\u202Egpj.exe", "", "evilgpj.exe"},
        {"Zero\u200Bwidth", "", "Zerowidth"},
        // Hidden, option-like or Windows-dropped ends.
        {"...hidden", "", "hidden"},
        {"-rf --no-preserve-root", "", "rf --no-preserve-root"},
        {" . - .Song", "", "Song"},
        {"Ends with dots...", "", "Ends with dots"},
        {"\xF0\x9F\x8E\xB5 Song \xF0\x9F\x8E\xB6", "", "\xF0\x9F\x8E\xB5 Song \xF0\x9F\x8E\xB6"},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", "",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB"},
        // Nothing left of the title: the station and when.
        {std::nullopt, "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {"", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {"   ", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {" - - ", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {"...", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {"\x01\x02\x1b", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {"\u202E\u200B", "Jazz FM", "Jazz FM 2024-05-01 14-30"},
        {std::nullopt, "../Radio/One", "_Radio_One 2024-05-01 14-30"},
        {std::nullopt, "Bad\x1b[2JName\n", "Bad[2JName 2024-05-01 14-30"},
        {std::nullopt, "", "2024-05-01 14-30"},
        {std::nullopt, "...", "2024-05-01 14-30"},
    };
    for (const auto& c : cases) {
        const std::string name = song_base_name(c.title, c.station, kStart);
        EXPECT_EQ(name, c.name) << c.title.value_or("(none)");
        expect_safe_name(name, c.title.value_or("(none)"));
    }
}

// The cap is 150 bytes. One ASCII byte in front of the wide characters makes every character end
// on an odd byte, so none ends exactly at the cap: 1 + 74 * 2 and 1 + 37 * 4 both give 149.
TEST(SongName, LongTitlesAreCutBetweenCharacters) {
    struct Case {
        std::string title;
        size_t bytes;  // of the name
    };
    // Puts the space or dot of the cases below at byte 150, the last that fits, so the cut leaves
    // it at the end and it must go.
    const std::string a149(149, 'a');
    const std::vector<Case> cases = {
        {std::string(1000, 'x'), 150},
        {"a" +
             [] {
                 std::string s;
                 for (int i = 0; i < 500; ++i) s += "\xC3\xA4";
                 return s;
             }(),
         149},
        {"x" +
             [] {
                 std::string s;
                 for (int i = 0; i < 250; ++i) s += "\xF0\x9F\x8E\xB5";
                 return s;
             }(),
         149},
        // A cut that leaves a space or a dot at the end drops it.
        {a149 + " b", 149},
        {a149 + ".b", 149},
        // Leading blanks do not count against the cap.
        {std::string(1000, ' ') + std::string(200, 'y'), 150},
    };
    for (const auto& c : cases) {
        const std::string name = song_base_name(c.title, "Station", kStart);
        EXPECT_EQ(name.size(), c.bytes) << c.title.substr(0, 20);
        // Also catches a cut inside a character, which would leave invalid UTF-8.
        expect_safe_name(name, c.title.substr(0, 20));
        // A prefix of what the title became, not some other text.
        EXPECT_EQ(std::string(text::trim(c.title)).compare(0, name.size(), name), 0);
    }
}

// The zero byte in the alphabet is added as a string of its own, because a std::string built from
// a literal ends at the first zero.
TEST(SongName, AnyBytesGiveASafeName) {
    // A fixed seed, with plain remainders instead of a library distribution, gives the same inputs
    // on each run, so a failure can be repeated.
    std::mt19937 rng(20240501);
    // Bytes weighted towards the troublesome ones.
    const std::string alphabet =
        std::string("./\\:*?\"<>|- .\t\n\x01\x1b\x7f\xc3\xa4\xe2\x80\xae\xf0\x9f\xff") +
        std::string(1, '\0') + "ab";
    for (int round = 0; round < 3000; ++round) {
        std::string title;
        // 0 to 299 bytes, so both empty titles and ones well past the cap turn up.
        const size_t length = rng() % 300;
        // Picks single bytes, so multi-byte characters come out mostly broken and now and then
        // whole.
        for (size_t i = 0; i < length; ++i) title.push_back(alphabet[rng() % alphabet.size()]);
        std::string station;
        // May be 0 too, which leaves only the date when the title also comes to nothing.
        const size_t station_length = rng() % 20;
        for (size_t i = 0; i < station_length; ++i)
            station.push_back(alphabet[rng() % alphabet.size()]);
        expect_safe_name(song_base_name(title, station, kStart), title);
        // One bad round is enough to go on; without this a broken rule could print thousands of
        // failures.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(SongName, FileNamesMarkPartialSongsAndNumberClashes) {
    struct Case {
        bool partial;
        int number;
        std::string name;
    };
    // Numbers 0 and 1 both mean no number, and the partial mark comes before the number.
    const std::vector<Case> cases = {
        {false, 1, "Song.mp3"},
        {true, 1, "Song (partial).mp3"},
        {false, 2, "Song (2).mp3"},
        {false, 10, "Song (10).mp3"},
        {true, 3, "Song (partial) (3).mp3"},
        {false, 0, "Song.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(song_file_name("Song", "mp3", c.partial, c.number), c.name);
    // The longest name there can be still fits a file system's 255 bytes.
    const std::string longest = song_file_name(std::string(limits::kSongNameBytes, 'x'), "flac",
                                               true, limits::kSongNameNumbers);
    // 150 bytes of name, 10 of " (partial)" and 5 of ".flac" leave 90 for the number and its
    // brackets.
    EXPECT_LE(longest.size(), 255u);
}

TEST(SongTags, FromTheStreamTitleAndStation) {
    struct Case {
        std::optional<std::string> title;
        std::string station;
        std::string url;
        // In the order title, artist, album (the station), date, comment (the address).
        SongTags tags;
    };
    // The first " - " case splits into artist and title; without a separator there is no artist.
    // Unlike in names, a control or bad byte is not dropped or made an underscore but becomes
    // U+FFFD, while tabs and line ends still fold into a space.
    const std::vector<Case> cases = {
        {"Chet Baker - Alone Together",
         "Jazz FM",
         "http://x/jazz",
         {"Alone Together", "Chet Baker", "Jazz FM", "2024-05-01", "http://x/jazz"}},
        {"Alone Together",
         "Jazz FM",
         "http://x/jazz",
         {"Alone Together", std::nullopt, "Jazz FM", "2024-05-01", "http://x/jazz"}},
        {std::nullopt,
         "Jazz FM",
         "http://x/jazz",
         {"Jazz FM 2024-05-01 14:30", std::nullopt, "Jazz FM", "2024-05-01", "http://x/jazz"}},
        {" \t ", "", "http://x", {"2024-05-01 14:30", std::nullopt, "", "2024-05-01", "http://x"}},
        // Tags may hold what names may not; never controls or bad bytes.
        {"AC/DC - Back: in Black?",
         "Rock",
         "http://x",
         {"Back: in Black?", "AC/DC", "Rock", "2024-05-01", "http://x"}},
        {"Art\x07ist - So\xffng",
         "Bad\x1b[2JName",
         "http://x/\x01",
         {"So\uFFFDng", "Art\uFFFDist", "Bad\uFFFD[2JName", "2024-05-01", "http://x/\uFFFD"}},
        {"Line\none - Two\tthree",
         "Jazz\r\nFM",
         "http://x",
         {"Two three", "Line one", "Jazz FM", "2024-05-01", "http://x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(song_tags(c.title, c.station, c.url, kStart), c.tags)
            << c.title.value_or("(none)");

    const std::string huge(10000, 'z');
    // The separator lies 10000 bytes in, so the title has to be split before it is capped, or
    // there would be no artist to read below.
    const SongTags big = song_tags(huge + " - " + huge, huge, huge, kStart);
    for (const std::string& tag : {big.title, *big.artist, big.album, big.comment})
        EXPECT_EQ(tag.size(), limits::kSongTagBytes);
}

TEST(SongTime, LocalClockOfTheSongsStart) {
    const char* saved = std::getenv("TZ");
    // Copied, since setenv may invalidate the pointer getenv gave; nullopt records that TZ was not
    // set at all.
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    auto at = [](int64_t unix_seconds) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
    };
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The moment is 14:30:59 UTC, so the seconds are dropped, not rounded up.
    EXPECT_EQ(local_time(at(1714573859)), (LocalTime{2024, 5, 1, 14, 30}));
    ::setenv("TZ", "XYZ-5:30", 1);  // five and a half hours east, no summer time
    ::tzset();
    // A POSIX offset is what is added to local time to reach UTC, so minus means east: 14:30 plus
    // 5:30 is 20:00.
    EXPECT_EQ(local_time(at(1714573859)), (LocalTime{2024, 5, 1, 20, 0}));
    // An empty TZ is not the same as none, so a variable that was unset is removed again. The
    // checks above are EXPECTs, so a failure still gets here.
    if (old)
        ::setenv("TZ", old->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace orvane::audio::timeshift
