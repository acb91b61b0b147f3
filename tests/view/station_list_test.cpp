#include "app/tui/view/station_list.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "app/tui/view/draw.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace sl = tui::view::station_list;
using sl::RowState;

namespace {

// The palette comes from the model being rendered, so a test can compute the expected colours with
// palette_of on that same model. The list gets the whole buffer, which makes buffer coordinates
// and box coordinates equal.
term::Buffer render_list(const model::Model& m, uint16_t width, uint16_t height) {
    term::Buffer b(width, height);
    sl::render(m, palette_of(m), b, b.area());
    return b;
}

// Two digits cover 0 to 99, so each name is exactly ten characters long, "station 00" to "station
// 99". The drawing test reads back ten cells per name and depends on that width.
model::Model hundred_rows() {
    model::Model m = make_model();
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "station %02d", i);
        m.browse.rows.push_back(station("u" + std::to_string(i), name));
    }
    // The title counts display_rows, not rows, so rows put in by hand stay uncounted until they
    // are derived.
    m.browse.derive_rows();
    return m;
}

// The text of a row line as drawn on one wide line.
std::string drawn(const term::Line& line, uint16_t width = 120) {
    term::Buffer b(width, 1);
    term::draw_line(b, b.area(), line);
    // text_at drops trailing spaces, so expected strings must end at the last visible character
    // even where a column is padded.
    return text_at(b, 0, 0, width);
}

}  // namespace

// The height includes two frame lines, so V = height - 2 rows fit. The offset is the cursor minus
// V / 2, held between 0 and count - V: with height 12 and cursor 50 it is 50 - 5 = 45, and with
// cursor 99 it stops at 100 - 10 = 90.
TEST(StationList, ScrollOffsetKeepsTheCursorInTheMiddle) {
    struct Case {
        size_t count, selected;
        uint16_t box_height;
        size_t want;
    };
    // The edges: a list that fits whole (10 rows, V = 10) does not scroll, one row more scrolls by
    // 1. Heights 1 and 2 leave no room for rows and give 0. Height 3 leaves one row, which must be
    // the cursor itself. A cursor beyond the end, 500 of 100, gives the last page.
    const std::vector<Case> cases = {
        {100, 0, 12, 0}, {100, 50, 12, 45}, {100, 99, 12, 90},  {100, 5, 12, 0},
        {100, 6, 12, 1}, {10, 9, 12, 0},    {11, 10, 12, 1},    {100, 50, 2, 0},
        {100, 50, 1, 0}, {100, 50, 3, 50},  {100, 500, 12, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sl::scroll_offset(c.count, c.selected, c.box_height), c.want)
            << c.count << " rows, cursor " << c.selected << ", height " << c.box_height;
}

TEST(StationList, DrawsTheVisibleRowsWithTheCursorHighlighted) {
    struct Case {
        size_t selected;
        int first_shown;
        uint16_t cursor_line;  // buffer line of the cursor row
    };
    // Top, middle and end of the list. The cursor line is selected - first_shown + 1, the 1 being
    // the top frame line: 50 - 45 + 1 = 6 and 99 - 90 + 1 = 10.
    const std::vector<Case> cases = {{0, 0, 1}, {50, 45, 6}, {99, 90, 10}};
    model::Model m = hundred_rows();
    const theme::Palette p = palette_of(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // Only the cursor changes between renders of the same model, so the offset has to be
        // worked out from it at drawing time.
        m.browse.selected = c.selected;
        const term::Buffer b = render_list(m, 80, 12);
        for (uint16_t line = 1; line <= 10; ++line) {
            char name[32];
            std::snprintf(name, sizeof name, "station %02d", c.first_shown + line - 1);
            // Names start at column 5: one cell of frame, two for the marker and its space, two
            // for the favorite star.
            EXPECT_EQ(b.text(term::Rect{5, line, 10, 1}), name) << line;
        }
        EXPECT_EQ(b.text(term::Rect{1, c.cursor_line, 3, 1}), "▸  ");
        // The whole inner width of the cursor row is restyled, nothing else.
        for (uint16_t x = 1; x <= 78; ++x) {
            const term::Cell& cell = b.at(x, c.cursor_line);
            EXPECT_EQ(cell.fg, tc(p.bg)) << x;
            EXPECT_EQ(cell.bg, tc(p.accent)) << x;
            EXPECT_TRUE(cell.bold) << x;
        }
        // The two frame cells beside the cursor row must keep their own background. A highlight
        // that is one cell too wide at either end fails here.
        EXPECT_NE(b.at(0, c.cursor_line).bg, tc(p.accent));
        EXPECT_NE(b.at(79, c.cursor_line).bg, tc(p.accent));
        EXPECT_EQ(b.text(term::Rect{0, 11, 3, 1}), "└──");
    }
}

// The name column is 24 characters wide. Longer names keep 23 characters and end in an ellipsis,
// shorter ones are filled with spaces, so the columns after it start at a fixed character
// position.
TEST(StationList, NamesAreCountedInCharacters) {
    const std::string cyr24 = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧ";  // 24 letters, 48 bytes
    struct Case {
        const char* what;
        std::string name;
        std::string want;
    };
    // The multi-byte cases tell characters from bytes: 24 Cyrillic letters are 48 bytes and must
    // still be shown whole. An invalid byte becomes one replacement character and counts as one,
    // leaving 24 - 4 = 20 spaces after "abc". Tabs and line breaks act as blanks: a run of them
    // becomes one space and those at the ends are dropped.
    const std::vector<Case> cases = {
        {"exactly 24", "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
        {"25 become 23 and an ellipsis", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvw…"},
        {"24 multi-byte shown whole", cyr24, cyr24},
        {"25 multi-byte cut", cyr24 + "Ш", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦ…"},
        {"short padded by characters", "日本", "日本" + std::string(22, ' ')},
        {"empty", "", std::string(24, ' ')},
        {"invalid byte counts one",
         "\xFF"
         "abc",
         fffd + "abc" + std::string(20, ' ')},
        {"blank controls one space, ends trimmed", "\t a\r\nb \n", "a b" + std::string(21, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sl::name_cell(c.name), c.want);
    }
    // Drawn: the ellipsis is the 24th character and the flag follows after one space.
    model::Model m = make_model();
    const theme::Palette p = palette_of(m);
    // 24 letters plus two more make 26, so 23 are kept before the ellipsis.
    const term::Line line =
        sl::row_line(m, p, station("a", cyr24 + "ШЩ"), false, false, std::nullopt);
    EXPECT_EQ(drawn(line), "·   АБВГДЕЖЗИЙКЛМНОПРСТУФХЦ… 🇩🇪 DE  MP3 128k");
}

// Tags arrive as one comma-separated string. Pieces are trimmed and empty ones dropped before
// joining, so stray commas leave no lone separators and ",,," gives an empty text.
TEST(StationList, TagsAreTrimmedAndJoined) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" rock, Jazz ,,", "rock · Jazz"},
        {"", ""},
        {",,,", ""},
        {"pop", "pop"},
        {"a,b,c", "a · b · c"},
        {"\tnews , talk\n", "news · talk"},
    };
    for (const auto& [tags, want] : cases) EXPECT_EQ(sl::tags_text(tags), want) << tags;
}

// The table fixes which state wins when several apply. Dead beats playing and the cursor, and
// buffering or live beats the cursor. A playing station whose status is idle or error is treated
// as if it were not playing. The tag follows the same order, so a live AAC+ row says "live" and
// not "unstable".
TEST(StationList, EveryRowState) {
    struct Case {
        const char* what;
        bool hidden;
        bool playing;
        audio::Status status;
        bool cursor;
        bool sidebar;
        std::string codec;
        RowState state;
        std::string marker;
        // Colours are pointers to palette members, resolved against the palette of each case's own
        // model. tag_colour is null where there is no tag and is only dereferenced after the check
        // for an empty tag.
        theme::Color theme::Palette::*marker_colour;
        bool marker_bold;
        theme::Color theme::Palette::*name_colour;
        bool name_bold;
        std::string tag;  // empty: none
        theme::Color theme::Palette::*tag_colour;
    };
    using P = theme::Palette;
    const audio::Status idle = audio::status::Idle{}, buffering = audio::status::Buffering{},
                        playing = audio::status::Playing{}, error = audio::status::Error{"x"};
    const std::vector<Case> cases = {
        {"dead", true, false, idle, false, false, "MP3", RowState::Dead, "✗", &P::bad, false,
         &P::dim, false, "dead", &P::bad},
        {"dead and playing", true, true, playing, true, false, "MP3", RowState::Dead, "✗", &P::bad,
         false, &P::dim, false, "dead", &P::bad},
        {"buffering", false, true, buffering, false, false, "MP3", RowState::Buffering, "⏳",
         &P::info, false, &P::info, false, "buffering…", &P::info},
        {"live", false, true, playing, false, false, "MP3", RowState::Live, "▶", &P::accent, true,
         &P::accent, true, "live", &P::accent},
        {"live on the cursor row", false, true, playing, true, false, "AAC+", RowState::Live, "▶",
         &P::accent, true, &P::accent, true, "live", &P::accent},
        {"cursor, list focus", false, false, idle, true, false, "MP3", RowState::Cursor, "▸",
         &P::dim, false, &P::bright, true, "", nullptr},
        {"cursor, sidebar focus", false, false, idle, true, true, "MP3", RowState::Cursor, "▸",
         &P::dim, false, &P::fg, false, "", nullptr},
        {"cursor, unstable", false, false, idle, true, false, "HE-AAC", RowState::Cursor, "▸",
         &P::dim, false, &P::bright, true, "unstable", &P::hot},
        {"playing but idle, cursor row", false, true, idle, true, false, "MP3", RowState::Cursor,
         "▸", &P::dim, false, &P::bright, true, "", nullptr},
        {"playing but idle", false, true, idle, false, false, "MP3", RowState::Plain, "·", &P::dim,
         false, &P::fg, false, "", nullptr},
        {"playing but error, unstable", false, true, error, false, false, "aac+", RowState::Plain,
         "·", &P::dim, false, &P::fg, false, "unstable", &P::hot},
        {"plain", false, false, playing, false, false, "MP3", RowState::Plain, "·", &P::dim, false,
         &P::fg, false, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = make_model();
        m.status = c.status;
        const theme::Palette p = palette_of(m);
        model::StationRow row = station("uuid-1", "Name", "DE", c.codec, 128, "rock");
        row.hidden = c.hidden;
        // The other case names a different station instead of none, so the "plain" row shows that
        // a Playing status alone does not make a row live.
        const std::optional<std::string> playing_uuid =
            c.playing ? std::optional<std::string>("uuid-1") : std::optional<std::string>("other");
        EXPECT_EQ(sl::row_state(m, row, c.cursor, playing_uuid), c.state);

        const term::Line line = sl::row_line(m, p, row, c.cursor, c.sidebar, playing_uuid);
        // The spans are indexed below, so a short line has to end the test here. Eleven spans make
        // up a row without a tag.
        ASSERT_GE(line.spans.size(), 11u);
        EXPECT_EQ(line.spans[0].text, c.marker + " ");
        EXPECT_EQ(line.spans[0].style.fg, tc(p.*c.marker_colour));
        EXPECT_EQ(line.spans[0].style.bold.value_or(false), c.marker_bold);
        // Spans 1 and 2, the star column and the name, share one style, even when the star column
        // is blank.
        for (size_t i : {1u, 2u}) {
            EXPECT_EQ(line.spans[i].style.fg, tc(p.*c.name_colour)) << i;
            EXPECT_EQ(line.spans[i].style.bold.value_or(false), c.name_bold) << i;
        }
        // "Name" plus 20 spaces fills the 24 character name column. Codec and bitrate are padded
        // to nine, so "MP3 128k" gets one space, while "HE-AAC 128k" with its eleven characters is
        // left whole.
        std::string want = c.marker + "   Name" + std::string(20, ' ') + " 🇩🇪 DE  " +
                           tui::view::pad_chars(c.codec + " 128k", 9) + " rock";
        // A tag adds two spans, the gap at index 11 and the text at index 12.
        if (c.tag.empty()) {
            EXPECT_EQ(line.spans.size(), 11u);
        } else {
            ASSERT_EQ(line.spans.size(), 13u);
            EXPECT_EQ(line.spans[12].text, c.tag);
            EXPECT_EQ(line.spans[12].style.fg, tc(p.*c.tag_colour));
            want += "  " + c.tag;
        }
        EXPECT_EQ(drawn(line), want);
    }
}

// With flag emoji the country column takes five cells: two for the flag, a space and two for the
// code. A missing code keeps those five cells blank so that the codec still lines up. The bracket
// form needs seven, and a three-letter code widens the column by one.
TEST(StationList, CountryColumnsAndFavoriteStar) {
    struct Case {
        const char* what;
        bool emoji;
        std::string country;
        bool favorite;
        std::string want;
    };
    const std::string name = "Name" + std::string(20, ' ');
    const std::vector<Case> cases = {
        {"flag and code: five cells", true, "DE", false, "·   " + name + " 🇩🇪 DE  MP3 128k"},
        {"no code: five cells", true, "", false, "·   " + name + "        MP3 128k"},
        {"blank code: five cells", true, "  ", false, "·   " + name + "        MP3 128k"},
        {"bracket form: two cells more", false, "de", false, "·   " + name + " [DE] de  MP3 128k"},
        {"no code, emoji off: five cells", false, "", false, "·   " + name + "        MP3 128k"},
        {"three letters: no flag, code kept", true, "DEU", false,
         "·   " + name + "    DEU  MP3 128k"},
        {"one letter padded", true, "D", false, "·   " + name + "    D   MP3 128k"},
        {"favorite star", true, "DE", true, "· ★ " + name + " 🇩🇪 DE  MP3 128k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = make_model(theme::Tier::Truecolor, c.emoji);
        model::StationRow row = station("u", "Name", c.country);
        row.favorite = c.favorite;
        EXPECT_EQ(drawn(sl::row_line(m, palette_of(m), row, false, false, std::nullopt)), c.want);
    }
    // Bitrate column never cut, padded to nine.
    model::Model m = make_model();
    // Codec and bitrate come to 20 characters here, far over nine, and must push the tags to the
    // right instead of being shortened.
    model::StationRow row = station("u", "N", "DE", "MPEG-AAC-LONG", 12345, "t");
    EXPECT_EQ(drawn(sl::row_line(m, palette_of(m), row, false, false, std::nullopt)),
              "·   N" + std::string(23, ' ') + " 🇩🇪 DE  MPEG-AAC-LONG 12345k t");
}

// With plain glyphs the playing marker and the cursor marker are both ">", so only the word "live"
// tells the two rows apart. The status is Playing in all three calls; what changes is the playing
// station and the cursor.
TEST(StationList, AsciiGlyphs) {
    model::Model m = make_model(theme::Tier::Basic, false);
    m.status = audio::status::Playing{};
    model::StationRow fav = station("a", "A");
    fav.favorite = true;
    const theme::Palette p = palette_of(m);
    const std::string pad(23, ' ');
    EXPECT_EQ(drawn(sl::row_line(m, p, fav, false, false, "a")),
              "> * A" + pad + " [DE] DE  MP3 128k    live");
    EXPECT_EQ(drawn(sl::row_line(m, p, fav, true, false, std::nullopt)),
              "> * A" + pad + " [DE] DE  MP3 128k");
    EXPECT_EQ(drawn(sl::row_line(m, p, fav, false, false, std::nullopt)),
              "· * A" + pad + " [DE] DE  MP3 128k");
}

TEST(StationList, Title) {
    struct Case {
        const char* what;
        std::function<void(model::BrowseState&)> set;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"default", [](model::BrowseState&) {}, "SEARCH     0 results · sort: default"},
        {"query and count",
         [](model::BrowseState& b) {
             b.query = "jazz";
             // The number of results is the size of display_rows, so the case needs no real rows.
             b.display_rows.resize(3);
         },
         "SEARCH  jazz   3 results · sort: default"},
        {"sort names", [](model::BrowseState& b) { b.sort = model::SortMode::Bitrate; },
         "SEARCH     0 results · sort: bitrate"},
        {"modes",
         [](model::BrowseState& b) {
             b.sort = model::SortMode::Country;
             b.filters.hide_unplayable = true;
             b.offline = true;
         },
         "SEARCH     0 results · sort: country  · playable only  · offline cached"},
        {"typing",
         [](model::BrowseState& b) {
             // While the user is typing, the input field replaces the count and the sort mode.
             b.search_active = true;
             b.query = "ro";
         },
         "SEARCH  ▌ro_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::BrowseState b;
        c.set(b);
        EXPECT_EQ(sl::title_text(b), c.want);
    }
}

// Loading is considered first: the "searching" case is offline too and still shows the spinner.
// After that a blank query picks the first-start texts, with a separate one for offline.
TEST(StationList, EmptyListMessages) {
    struct Case {
        const char* what;
        bool loading, offline;
        std::string query;
        std::string message;
        theme::Color theme::Palette::*colour;
    };
    const std::vector<Case> cases = {
        {"searching", true, true, "jazz", "⠋  connecting…", &theme::Palette::info},
        {"offline", false, true, "jazz", "offline — nothing cached", &theme::Palette::dim},
        {"nothing", false, false, "jazz", "no stations found", &theme::Palette::dim},
        // A search for everything found nothing: the cache is empty.
        {"first start", false, false, " ", "no stations yet: press / to search the directory",
         &theme::Palette::info},
        {"first start offline", false, true, "", "offline — the directory cannot be reached",
         &theme::Palette::dim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = make_model();
        m.browse.loading = c.loading;
        m.browse.offline = c.offline;
        m.browse.query = c.query;
        const term::Buffer b = render_list(m, 60, 12);
        // V = 10: five empty lines, then the message on the sixth inner line.
        for (uint16_t y = 1; y <= 10; ++y) {
            std::string want = y == 6 ? "│   " + c.message : "│";
            // Only the start of the line is compared because the right frame follows the text. The
            // check after it makes sure that the other lines are blank across all 58 inner cells.
            EXPECT_EQ(trimmed_line(b, y).substr(0, want.size()), want) << y;
            if (y != 6) {
                EXPECT_EQ(text_at(b, 1, y, 58), "") << y;
            }
        }
        // The message starts at column 4, after the frame and three spaces.
        EXPECT_EQ(b.at(4, 6).fg, tc(palette_of(m).*c.colour));
        EXPECT_TRUE(b.at(4, 6).bold);
    }
}

TEST(StationList, SpinnerAdvancesEverySecondTick) {
    const std::vector<std::string> chars = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};
    for (uint64_t tick = 0; tick < 40; ++tick)
        EXPECT_EQ(sl::spinner(tick), chars[(tick / 2) % 8]) << tick;
    model::Model m = make_model();
    m.browse.loading = true;
    m.tick_count = 5;
    EXPECT_EQ(render_list(m, 40, 5).at(4, 2).symbol, "⠹");
}

// Names, codecs, tags, country codes and the query can hold terminal control sequences. Each
// control character must turn into one visible replacement character while the rest of the
// sequence stays as ordinary text, so the terminal gets nothing to carry out.
TEST(StationList, OutsideTextIsDrawnAsData) {
    model::Model m = make_model();
    model::StationRow row =
        station("u", "Evil\x1b[2J\x1b]0;x\x07name", "\x1b[", "MP3\xC2\x9B", 128, "a\x1b,\x7f b");
    m.browse.rows = {row};
    m.browse.derive_rows();
    m.browse.query = "q\x1b[31m";
    const term::Buffer b = render_list(m, 100, 5);
    expect_no_controls(b);
    EXPECT_EQ(b.text(term::Rect{1, 0, 42, 1}),
              "SEARCH  q" + fffd + "[31m   1 results · sort: default");
    EXPECT_EQ(b.text(term::Rect{5, 1, 18, 1}),
              "Evil" + fffd + "[2J" + fffd + "]0;x" + fffd + "name");
}

TEST(StationList, LinesAreCutAtTheBox) {
    model::Model m = make_model();
    m.browse.rows = {
        station("u", "A station with a long name", "DE", "MP3", 128, "rock,pop,jazz,blues")};
    m.browse.derive_rows();
    const term::Buffer b = render_list(m, 30, 4);
    EXPECT_EQ(b.line_text(1), "│▸   A station with a long n…│");
    EXPECT_EQ(b.line_text(0), "┌SEARCH     1 results · sort:┐");
    EXPECT_EQ(b.line_text(2), "│                            │");
}
