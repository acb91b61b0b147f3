/*
 * Checks the top area of the screen, which shows what is playing, by comparing drawn text and
 * colours with literal expectations. A test builds its own model, changes the fields it cares
 * about, draws it into a buffer four rows high and reads cells back by column and row. Row 0
 * carries brand, state word, station and details, with the volume in its last 16 cells; title and
 * spectrum share the rows below. Functions that make a single piece of text are also called
 * directly, where odd values are easy to feed in.
 */
#include "app/tui/view/header.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/term/grapheme.hpp"
#include "app/tui/view/draw.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace header = tui::view::header;

namespace {

// Four rows are what the expectations assume: one for the status text and three for title and
// spectrum. The buffer is returned by value, so a caller can change the model and draw again.
term::Buffer render_header(const model::Model& m, uint16_t width = 80) {
    term::Buffer b(width, 4);
    header::render(m, palette_of(m), b, b.area());
    return b;
}

}  // namespace

// The columns follow from the widths: the brand takes 12 cells and a gap of two puts the state
// word at 14; its six cells and another gap put the name at 22. The volume takes 16 cells, so on
// 80 columns it starts at 64.
TEST(Header, AtStart) {
    const model::Model m = make_model();
    const term::Buffer b = render_header(m);
    // Details of an empty record: no flag (two spaces), empty country and codec, 0k.
    EXPECT_EQ(text_at(b, 0, 0, 64), "▌OV · ORVANE  ■ IDLE  — idle —      ·  0k");
    EXPECT_EQ(b.text(term::Rect{64, 0, 16, 1}), "██████░░░░  60% ");
    for (uint16_t y = 1; y < 4; ++y) EXPECT_EQ(trimmed_line(b, y), "") << y;

    const theme::Palette p = palette_of(m);
    expect_styles(b, {
                         {"brand", 0, 0, p.bright, true},
                         {"state word", 14, 0, p.dim, false},
                         {"name", 22, 0, p.fg, true},
                         {"details", 33, 0, p.dim, false},
                         {"volume", 64, 0, p.accent, true},
                     });
}

// The header's state word for `m`: its text and colour, and where the
// header shows it.
void expect_state_word(const model::Model& m, const std::string& word,
                       theme::Color theme::Palette::*colour) {
    // The word is checked twice, as the span that state_word returns and as cells of the drawn
    // header, so a right word drawn at another column still fails.
    const theme::Palette p = palette_of(m);
    const term::Span w = header::state_word(m, p);
    EXPECT_EQ(w.text, word);
    EXPECT_EQ(w.style.fg, tc(p.*colour));
    const term::Buffer b = render_header(m);
    // The width is counted in cells, not bytes: "◐ BUFFERING" is 13 bytes of UTF-8 but 11 cells.
    EXPECT_EQ(b.text(term::Rect{14, 0, uint16_t(term::cell_width(word)), 1}), word);
}

TEST(Header, StateWords) {
    struct Case {
        const char* name;
        audio::Status status;
        bool ascii;
        std::string word;
        theme::Color theme::Palette::*colour;
    };
    // The basic tier does not change each word: playing turns into "(*) LIVE", while idle keeps
    // its square. Reconnecting ends with a spinner frame, and in the basic tier it has no leading
    // symbol.
    const std::vector<Case> cases = {
        {"idle", audio::status::Idle{}, false, "■ IDLE", &theme::Palette::dim},
        {"buffering", audio::status::Buffering{}, false, "◐ BUFFERING", &theme::Palette::info},
        {"playing", audio::status::Playing{44100, 2, std::nullopt}, false, "● LIVE",
         &theme::Palette::hot},
        {"playing, ascii glyphs", audio::status::Playing{}, true, "(*) LIVE", &theme::Palette::hot},
        {"error", audio::status::Error{"boom"}, false, "✗ ERROR", &theme::Palette::bad},
        {"idle, ascii glyphs keep the fixed words", audio::status::Idle{}, true, "■ IDLE",
         &theme::Palette::dim},
        {"reconnecting, with the spinner", audio::status::Reconnecting{1, "x"}, false,
         "◐ RECONNECTING ⠋", &theme::Palette::info},
        {"reconnecting, basic tier", audio::status::Reconnecting{2, "x"}, true, "RECONNECTING |",
         &theme::Palette::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Model m = c.ascii ? make_model(theme::Tier::Basic, false) : make_model();
        m.status = c.status;
        expect_state_word(m, c.word, c.colour);
        EXPECT_EQ(render_header(m).text(term::Rect{0, 0, 12, 1}), "▌OV · ORVANE");
    }
}

TEST(Header, ReconnectingKeepsTheStationAndTitleAndSpins) {
    model::Model m = make_model();
    m.status = audio::status::Reconnecting{1, "server closed the stream"};
    m.now_playing.name = "Radio Eins";
    m.now_playing.title = "Artist - Song";
    term::Buffer b = render_header(m);
    // Brand 12, gap 2, word 16, gap 2 and name 10 add up to the 42 cells read. The reason held in
    // the status is not shown: the station follows the word directly.
    EXPECT_EQ(text_at(b, 0, 0, 42), "▌OV · ORVANE  ◐ RECONNECTING ⠋  Radio Eins");
    EXPECT_EQ(trimmed_line(b, 1), "♪ Artist - Song");
    m.tick_count = 2;
    b = render_header(m);
    EXPECT_EQ(text_at(b, 0, 0, 30), "▌OV · ORVANE  ◐ RECONNECTING ⠙");
}

TEST(Header, AnErrorShowsItsReasonCutAndCleaned) {
    model::Model m = make_model();
    m.now_playing.name = "Radio Eins";
    m.status = audio::status::Error{"The requested URL returned error: 404"};
    // 120 columns leave 104 for text. This line needs 72, and the 64 cells of an 80-column header
    // would cut it inside the station name.
    term::Buffer b = render_header(m, 120);
    EXPECT_EQ(text_at(b, 0, 0, 72),
              "▌OV · ORVANE  ✗ ERROR  The requested URL returned error: 404  Radio Eins");
    EXPECT_EQ(b.at(23, 0).fg, tc(palette_of(m).bad));

    // Outside text: controls never reach the terminal, and a long reason
    // leaves room for the station.
    EXPECT_EQ(header::error_text("bad\x1b[2J\nline"), "bad\uFFFD[2J line");
    // The result is 48 characters long, 47 of the reason and the ellipsis.
    const std::string long_reason(100, 'x');
    EXPECT_EQ(header::error_text(long_reason), std::string(47, 'x') + "…");
}

TEST(Header, VolumeIsTruncatedNotRounded) {
    // Stepping down from 0.6 by 0.05 in 32-bit floats lands just below the
    // round values.
    const std::vector<int> want = {60, 55, 50, 45, 39, 34, 29};
    // The steps must be taken one after another on a float: the error carried along is what makes
    // the fifth value 39 and not 40.
    float v = 0.6f;
    for (int pct : want) {
        SCOPED_TRACE(pct);
        std::string text = header::volume_text(v);
        // A bar cell is lit for each full ten percent, so 39 lights three cells and 29 lights two.
        int filled = std::min(pct / 10, 10);
        char num[8];
        std::snprintf(num, sizeof num, "%3d%%", pct);
        EXPECT_EQ(text, tui::view::repeat("█", size_t(filled)) +
                            tui::view::repeat("░", size_t(10 - filled)) + " " + num);
        v -= 0.05f;
    }
    struct Case {
        float volume;
        std::string want;
    };
    // Values outside 0 to 1 are clamped, and NaN, which fails ordinary comparisons, has to come
    // out as 0%.
    const std::vector<Case> cases = {
        {1.0f, "██████████ 100%"}, {1.7f, "██████████ 100%"},  {-0.3f, "░░░░░░░░░░   0%"},
        {0.0f, "░░░░░░░░░░   0%"}, {0.09f, "░░░░░░░░░░   9%"}, {std::nanf(""), "░░░░░░░░░░   0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(header::volume_text(c.volume), c.want) << c.volume;
}

TEST(Header, PlayingStationWithAndWithoutTitle) {
    model::Model m = make_model();
    m.status = audio::status::Playing{};
    m.now_playing.name = "Radio Eins";
    m.now_playing.country = "DE";
    m.now_playing.codec = "MP3";
    m.now_playing.bitrate = 128;
    // Two full bars are enough to fill all 80 columns, so a lit row equals 80 blocks and the lit
    // rows show how many lines the spectrum got.
    m.spectrum_bars = {1.0f, 1.0f};

    term::Buffer b = render_header(m);
    EXPECT_EQ(text_at(b, 0, 0, 64), "▌OV · ORVANE  ● LIVE  Radio Eins  🇩🇪 DE · MP3 128k");
    // No title: one text line and three spectrum lines.
    for (uint16_t y = 1; y < 4; ++y) EXPECT_EQ(b.line_text(y), tui::view::repeat("█", 80)) << y;

    m.now_playing.title = "Artist - Song";
    b = render_header(m);
    EXPECT_EQ(trimmed_line(b, 1), "♪ Artist - Song");
    EXPECT_EQ(b.at(0, 1).fg, tc(palette_of(m).fg));
    EXPECT_FALSE(b.at(0, 1).bold);
    // The title takes a line from the spectrum: two lines, hot over good.
    for (uint16_t y = 2; y < 4; ++y) EXPECT_EQ(b.line_text(y), tui::view::repeat("█", 80)) << y;
    EXPECT_EQ(b.at(0, 2).fg, tc(palette_of(m).hot));
    EXPECT_EQ(b.at(0, 3).fg, tc(palette_of(m).good));
}

TEST(Header, BlankControlsInOutsideTextShowAsOneSpace) {
    model::Model m = make_model(theme::Tier::Truecolor, false);
    // Blanks at either end are dropped and a run such as \r\n becomes one space, so this name
    // reads "Fun Radio".
    m.now_playing.name = "\tFun\r\nRadio ";
    m.now_playing.title = "  Song\tTitle\n";
    m.now_playing.country = "SK";
    m.now_playing.codec = "MP3\r\n";
    m.now_playing.bitrate = 128;
    const term::Buffer b = render_header(m, 80);
    const std::string first = b.text(term::Rect{0, 0, 64, 1});
    EXPECT_NE(first.find("■ IDLE  Fun Radio  " + m.glyphs.country("SK") + " SK · MP3 128k"),
              std::string::npos)
        << first;
    EXPECT_EQ(trimmed_line(b, 1), "♪ Song Title");
    expect_no_controls(b);
}

TEST(Header, TextIsCutBeforeTheVolumeAndDrawnAsData) {
    model::Model m = make_model(theme::Tier::Truecolor, false);
    m.now_playing.name = "A very long station name that goes on \x1b[2J and on and on and on";
    // The literal is split because a hex escape takes in the hex digits that follow it: \x9B31
    // would be a single escape. The bytes C2 9B are U+009B, a control character of its own, which
    // must be replaced just as ESC and BEL are.
    m.now_playing.title =
        "Evil\x1b]0;title\x07 \xC2\x9B"
        "31m";
    m.now_playing.country = "fr";
    m.now_playing.codec = "AAC\r";
    const term::Buffer b = render_header(m, 60);
    // The information part is 60 - 16 = 44 cells; the volume starts at 44.
    EXPECT_EQ(b.text(term::Rect{44, 0, 16, 1}), "██████░░░░  60% ");
    // Brand, state and gaps use 22 cells, which leaves 22 for the name. Its escape character lies
    // past the cut, so it is the title that shows the replacement.
    EXPECT_EQ(b.text(term::Rect{0, 0, 44, 1}), "▌OV · ORVANE  ■ IDLE  A very long station na");
    EXPECT_EQ(trimmed_line(b, 1), "♪ Evil" + fffd + "]0;title" + fffd + " " + fffd + "31m");
    expect_no_controls(b);
}

// A stream that came to its end says so after the idle word, dim; an idle
// after a stop says nothing more.
TEST(Header, IdleSaysWhyTheStreamEnded) {
    model::Model m = make_model(theme::Tier::Truecolor, false);
    m.now_playing.name = "Fun Radio";
    m.status = audio::status::Idle{"stream ended"};
    term::Buffer b = render_header(m, 80);
    // The reason moves the name from column 22 to 36. Two blanks follow the name, and text() keeps
    // them, which gives 47 cells.
    EXPECT_EQ(b.text(term::Rect{0, 0, 47, 1}), "▌OV · ORVANE  ■ IDLE  stream ended  Fun Radio  ");
    EXPECT_EQ(b.at(22, 0).fg, tc(palette_of(m).dim));
    m.status = audio::status::Idle{};
    b = render_header(m, 80);
    EXPECT_EQ(b.text(term::Rect{0, 0, 33, 1}), "▌OV · ORVANE  ■ IDLE  Fun Radio  ");
}

TEST(Header, NoSpectrumWithoutBars) {
    model::Model m = make_model();
    m.spectrum_style = model::SpectrumStyle::Mirror;  // would light the middle line if drawn
    const term::Buffer b = render_header(m);
    for (uint16_t y = 1; y < 4; ++y) EXPECT_EQ(trimmed_line(b, y), "");
}

TEST(Header, ClockText) {
    struct Case {
        int64_t ms;
        std::string want;
    };
    // Milliseconds are dropped, not rounded: 59'999 is still 00:59. Hours appear from 3'600'000
    // on, without padding, while minutes and seconds keep two digits: 3'723'000 is 3723 s, or
    // 1:02:03. A negative time reads as zero.
    const std::vector<Case> cases = {
        {0, "00:00"},           {999, "00:00"},
        {59'999, "00:59"},      {83'000, "01:23"},
        {3'599'999, "59:59"},   {3'600'000, "1:00:00"},
        {3'723'000, "1:02:03"}, {360'000'000, "100:00:00"},
        {-5000, "00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(header::clock_text(c.ms), c.want) << c.ms;
    EXPECT_EQ(header::clock_text(42'000, "\u2212"), "\u221200:42");
}

// The state word of a station heard: live, behind live, paused; in both
// glyph sets.
TEST(Header, TimeShiftedStateWords) {
    struct Case {
        const char* what;
        bool paused;
        int64_t behind_ms;
        bool ascii;
        std::string word;
        theme::Color theme::Palette::*colour;
    };
    // When not paused, 999 ms behind still counts as live. A pause shows its distance even at
    // zero. The sign changes with the glyphs too: U+2212 for unicode and a hyphen for ascii.
    const std::vector<Case> cases = {
        {"live", false, 0, false, "● LIVE", &theme::Palette::hot},
        {"under a second behind is live", false, 999, false, "● LIVE", &theme::Palette::hot},
        {"behind", false, 83'000, false, "▶ −01:23", &theme::Palette::info},
        {"over an hour behind", false, 3'723'000, false, "▶ −1:02:03", &theme::Palette::info},
        {"paused", true, 42'000, false, "⏸ PAUSED −00:42", &theme::Palette::info},
        {"paused at live", true, 0, false, "⏸ PAUSED −00:00", &theme::Palette::info},
        {"behind, ascii", false, 83'000, true, "> -01:23", &theme::Palette::info},
        {"paused, ascii", true, 42'000, true, "|| PAUSED -00:42", &theme::Palette::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = c.ascii ? make_model(theme::Tier::Basic, false) : make_model();
        m.status = audio::status::Playing{44100, 2, std::nullopt};
        m.timeshift.available = true;
        m.timeshift.paused = c.paused;
        m.timeshift.behind_ms = c.behind_ms;
        expect_state_word(m, c.word, c.colour);
    }
    // A view left from a station no longer playing changes nothing.
    model::Model idle = make_model();
    idle.timeshift.paused = true;
    idle.timeshift.behind_ms = 5000;
    EXPECT_EQ(header::state_word(idle, palette_of(idle)).text, "■ IDLE");
}

TEST(Header, RecordingAndWhatAPauseLost) {
    struct Case {
        const char* what;
        audio::TimeshiftView view;
        bool ascii;
        std::string line;
    };
    auto view = [](bool paused, int64_t behind, int64_t lost, bool recording) {
        audio::TimeshiftView v;
        v.available = true;
        v.paused = paused;
        v.behind_ms = behind;
        v.lost_ms = lost;
        v.recording = recording;
        return v;
    };
    // The lost time shows while the listener is paused or behind: 600'000 ms gives 10:00, placed
    // between the state word and the REC mark. At distance 0 without a pause it is left out,
    // although lost_ms is still set. 1'790'000 ms is 1790 s, hence 29:50.
    const std::vector<Case> cases = {
        {"recording live", view(false, 0, 0, true), false, "▌OV · ORVANE  ● LIVE  ● REC  Radio"},
        {"recording, ascii", view(false, 0, 0, true), true,
         "▌OV · ORVANE  (*) LIVE  (*) REC  Radio"},
        {"a pause past the buffer", view(true, 1'800'000, 600'000, false), false,
         "▌OV · ORVANE  ⏸ PAUSED −30:00  10:00 lost  Radio"},
        {"still behind after it", view(false, 1'790'000, 600'000, true), false,
         "▌OV · ORVANE  ▶ −29:50  10:00 lost  ● REC  Radio"},
        {"back at live it is forgotten", view(false, 0, 600'000, false), false,
         "▌OV · ORVANE  ● LIVE  Radio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = c.ascii ? make_model(theme::Tier::Basic, false) : make_model();
        m.status = audio::status::Playing{44100, 2, std::nullopt};
        m.now_playing.name = "Radio";
        m.timeshift = c.view;
        const term::Buffer b = render_header(m, 100);
        const std::string first = trimmed_line(b, 0);
        // Just the start is compared, since details and volume follow the name. The length is in
        // bytes on both sides, so multi-byte glyphs do not upset it.
        EXPECT_EQ(first.substr(0, c.line.size()), c.line) << first;
        const theme::Palette p = palette_of(m);
        if (!c.view.recording) continue;
        uint16_t rec = 0;  // the column of "REC"
        while (rec + 3 < b.width() && b.text(term::Rect{rec, 0, 3, 1}) != "REC") ++rec;
        // When nothing is found the search ends with rec + 3 equal to the width. The assertion
        // stops the test then, before colours are read from a cell that has nothing to do with the
        // mark.
        ASSERT_LT(rec + 3, b.width());
        EXPECT_EQ(b.at(rec, 0).fg, tc(p.bad));
        EXPECT_TRUE(b.at(rec, 0).bold);
    }
}
