/*
 * Draws the boxes that open over the main screen, for settings, key bindings and help, and checks
 * their text, place and colours. A test sets the open overlay and its cursor or scroll position in
 * a model, draws a whole frame of a chosen size and reads the inside of the box back as trimmed
 * lines. The screen size decides what is tested: small frames force cutting or scrolling, tall
 * ones show complete lists. Some texts are also taken straight from the views, without drawing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/overlay_help.hpp"
#include "app/tui/view/overlay_keybind.hpp"
#include "app/tui/view/overlay_settings.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace view = tui::view;

namespace {

// The lines inside the box at `r`, trailing spaces removed.
std::vector<std::string> box_lines(const term::Buffer& b, term::Rect r) {
    // Rows 1 to height - 2 are read, so a box 14 high gives 12 lines, and index 0 is the line just
    // under the top border. The box must be at least two cells wide, as the width less its borders
    // is cast to an unsigned type.
    std::vector<std::string> out;
    for (uint16_t y = 1; y + 1 < r.height; ++y)
        out.push_back(text_at(b, uint16_t(r.x + 1), uint16_t(r.y + y), uint16_t(r.width - 2)));
    return out;
}

// The whole frame is drawn, not the overlay alone, so m.overlay must be set before the call. This
// lets a test also look at what the box covers and what stays visible beside it.
term::Buffer frame(const model::Model& m, uint16_t w, uint16_t h) {
    term::Buffer b(w, h);
    view::draw_frame(m, b);
    return b;
}

}  // namespace

TEST(SettingsOverlay, FullBoxOnAnEightyByTwentyFour) {
    model::Model m = make_model();
    m.overlay = model::Overlay::Settings;
    // Rows count from 0 at theme, without the heading and the blank, so 1 puts the cursor on
    // glyphs.
    m.settings_row = 1;
    const term::Buffer b = frame(m, 80, 24);
    const term::Rect r{18, 3, 44, 14};
    EXPECT_EQ(b.text(term::Rect{18, 3, 44, 1}), "┌settings" + tui::view::repeat("─", 34) + "┐");
    EXPECT_EQ(b.text(term::Rect{18, 16, 44, 1}), "└" + tui::view::repeat("─", 42) + "┘");
    EXPECT_EQ(box_lines(b, r), (std::vector<std::string>{
                                   "APPEARANCE",
                                   "",
                                   "  theme        amber crt",
                                   "▸ glyphs       [✓] unicode + emoji",
                                   "  crossfade    [✓] on",
                                   "  spectrum     bars",
                                   "  keybindings  → edit",
                                   "  fft divisor  12.0",
                                   "  leveling     [✓] per station",
                                   "  target LUFS  -18.0",
                                   "",
                                   "↕ move   ↵ toggle   ←→ adjust   esc close",
                               }));
    const theme::Palette p = palette_of(m);
    const std::vector<CellStyle> cells = {
        {"frame", 18, 3, p.accent, false},        {"title", 19, 3, p.accent, false},
        {"section", 19, 4, p.dim, false},         {"row", 19, 6, p.fg, false},
        {"cursor row", 19, 7, p.bright, true},    {"key hints", 19, 15, p.dim, false},
        {"empty inner cell", 60, 6, p.fg, false},
    };
    expect_styles(b, cells);
    // The box is painted over whatever lay below it.
    for (const CellStyle& c : cells) EXPECT_EQ(b.at(c.x, c.y).bg, tc(p.bg)) << c.what;
    // Nothing of the list shows through; the list is still there beside it.
    EXPECT_EQ(b.text(term::Rect{0, 4, 18, 1}), "┌SEARCH     0 resu");
}

TEST(SettingsOverlay, SmallTerminalCutsTheLastLines) {
    model::Model m = make_model();
    m.overlay = model::Overlay::Settings;
    // The 44 by 14 box does not fit, so it shrinks to the screen and starts at 0, 0. Eight lines
    // remain inside: the last two settings, the blank and the key hints are lost, while the bottom
    // border is still drawn.
    const term::Buffer b = frame(m, 40, 10);
    EXPECT_EQ(b.text(term::Rect{0, 0, 40, 1}), "┌settings" + tui::view::repeat("─", 30) + "┐");
    EXPECT_EQ(box_lines(b, term::Rect{0, 0, 40, 10}), (std::vector<std::string>{
                                                          "APPEARANCE",
                                                          "",
                                                          "▸ theme        amber crt",
                                                          "  glyphs       [✓] unicode + emoji",
                                                          "  crossfade    [✓] on",
                                                          "  spectrum     bars",
                                                          "  keybindings  → edit",
                                                          "  fft divisor  12.0",
                                                      }));
    EXPECT_EQ(b.text(term::Rect{0, 9, 2, 1}), "└─");
}

TEST(SettingsOverlay, RowTexts) {
    struct Case {
        const char* what;
        std::function<void(model::Model&)> set;
        // Counted as settings_row is, so 3 is spectrum and 5 is fft divisor. The expected text has
        // no cursor mark in front, unlike the lines read from the box.
        size_t row;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"theme display name", [](model::Model& m) { m.theme = tui::theme::Theme::RosePine; }, 0,
         "theme        rosé pine"},
        {"emoji off", [](model::Model& m) { m.glyphs.emoji = false; }, 1,
         "glyphs       [ ] unicode + emoji"},
        {"crossfade off", [](model::Model& m) { m.crossfade = false; }, 2, "crossfade    [ ] off"},
        {"wave", [](model::Model& m) { m.spectrum_style = model::SpectrumStyle::Wave; }, 3,
         "spectrum     wave"},
        {"mirror", [](model::Model& m) { m.spectrum_style = model::SpectrumStyle::Mirror; }, 3,
         "spectrum     mirror"},
        {"divisor 2", [](model::Model& m) { m.fft_divisor = 2.0f; }, 5, "fft divisor  2.0"},
        {"divisor 24", [](model::Model& m) { m.fft_divisor = 24.0f; }, 5, "fft divisor  24.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = make_model();
        c.set(m);
        EXPECT_EQ(view::overlay_settings::row_text(m, c.row), c.want);
    }
    // In the basic tier emoji can be switched on while the other glyphs stay ASCII.
    model::Model basic = make_model(theme::Tier::Basic, true);
    EXPECT_EQ(view::overlay_settings::row_text(basic, 1), "glyphs       [✓] unicode + emoji");
    EXPECT_EQ(basic.glyphs.cursor, ">");
}

TEST(KeybindOverlay, RowsCaptureAndMessage) {
    model::Model m = make_model();
    m.overlay = model::Overlay::Keybind;
    m.keybind_row = 3;
    m.capturing = true;
    m.keybind_message = "already bound to stop";
    const term::Buffer b = frame(m, 100, 60);
    const term::Rect r = view::centered(b.area());
    // The box leaves a tenth of the screen free on each side, here 10 columns and 6 rows. The
    // positions below are written out from these numbers, so a different box ends the test here.
    ASSERT_EQ(r, (term::Rect{10, 6, 80, 48}));
    EXPECT_EQ(b.text(term::Rect{10, 6, 14, 1}), "┌keybindings──");
    std::vector<std::string> lines = box_lines(b, r);
    // The last line looked at is below + 3, which is index kActionCount + 5.
    ASSERT_GE(lines.size(), tui::keybind::kActionCount + 6);
    // Builds the expected line of an action without the cursor: two blanks, the label padded to
    // 22, then the default chord. The result of action_at is dereferenced unchecked, so i must be
    // below kActionCount.
    auto row = [&](size_t i) {
        tui::keybind::Action a = *tui::keybind::action_at(i);
        return "  " + tui::view::pad_chars(tui::keybind::label(a), 22) +
               tui::keybind::default_chord(a).to_string_compact();
    };
    for (size_t i = 0; i < tui::keybind::kActionCount; ++i) {
        if (i == 3) continue;
        EXPECT_EQ(lines[2 + i], row(i)) << i;
    }
    // Below the rows of every action: a blank, the message and the hints.
    const size_t below = 2 + tui::keybind::kActionCount;
    expect_lines_at(lines, {
                               {0, "REMAP KEYS"},
                               {1, ""},
                               {5, "▸ blacklist / block     press a key…"},
                               {15, "  sleep timer           z"},
                               {below, ""},
                               {below + 1, "⚠ already bound to stop"},
                               {below + 2, "↑↓ move   ↵ rebind   r reset all   esc close"},
                               {below + 3, ""},
                           });
    const theme::Palette p = palette_of(m);
    EXPECT_EQ(b.at(11, uint16_t(6 + 1 + below + 1)).fg, tc(p.hot));
    EXPECT_EQ(b.at(11, 6 + 1 + 5).fg, tc(p.bright));
    EXPECT_TRUE(b.at(11, 6 + 1 + 5).bold);
    EXPECT_EQ(b.at(11, 6 + 1 + 2).fg, tc(p.fg));

    // Not capturing and no message: the chord is shown and the hints move up.
    m.capturing = false;
    m.keybind_message.reset();
    lines = box_lines(frame(m, 100, 60), r);
    expect_lines_at(lines, {{5, "▸ blacklist / block     B"},
                            {below + 1, "↑↓ move   ↵ rebind   r reset all   esc close"}});
}

// A box too low for every action shows the rows around the cursor, and
// always its heading, message and keys.
TEST(KeybindOverlay, RowsFollowTheCursorInALowBox) {
    namespace keybind = tui::keybind;
    model::Model m = make_model();
    m.overlay = model::Overlay::Keybind;
    m.keybind_message = "already bound to stop";
    const term::Rect r{8, 2, 64, 20};  // centred on an 80 x 24 screen
    auto row = [](keybind::Action a, bool cursor) {
        return std::string(cursor ? "▸ " : "  ") + tui::view::pad_chars(keybind::label(a), 22) +
               keybind::default_chord(a).to_string_compact();
    };
    struct Case {
        // The cursor stays in the middle of the 13 rows, with six above it, until an end of the
        // list is reached: cursor 7 starts at 1 and 20 at 14, while 0 and 6 both start at 0 and
        // the last action shows the final 13. Case 20 reads up to action 26, so at least 27
        // actions must exist.
        size_t cursor;
        size_t first;  // the first action row shown
    };
    // 18 lines inside: heading, blank, 13 rows, blank, message, keys.
    for (const Case& c : {Case{0, 0}, Case{6, 0}, Case{7, 1}, Case{20, 14},
                          Case{keybind::kActionCount - 1, keybind::kActionCount - 13}}) {
        SCOPED_TRACE(c.cursor);
        m.keybind_row = c.cursor;
        const std::vector<std::string> lines = box_lines(frame(m, 80, 24), r);
        ASSERT_EQ(lines.size(), 18u);
        EXPECT_EQ(lines[0], "REMAP KEYS");
        for (size_t i = 0; i < 13; ++i) {
            const size_t action = c.first + i;
            EXPECT_EQ(lines[2 + i], row(keybind::kAllActions[action], action == c.cursor)) << i;
        }
        EXPECT_EQ(lines[15], "");
        EXPECT_EQ(lines[16], "⚠ already bound to stop");
        EXPECT_EQ(lines[17], "↑↓ move   ↵ rebind   r reset all   esc close");
    }
}

TEST(KeybindOverlay, ShowsTheBoundChord) {
    model::Model m = make_model();
    m.keymap.set(tui::keybind::Action::Quit, tui::keybind::KeyChord::chr(U'x', true));
    const std::vector<term::Line> lines = view::overlay_keybind::lines(m, palette_of(m));
    ASSERT_GE(lines.size(), 15u);
    // Just the last two characters are compared, as the label and its padding come first. The true
    // passed to chr is what shows as the caret.
    EXPECT_EQ(lines[14].spans[0].text.substr(lines[14].spans[0].text.size() - 2), "^x");
}

TEST(HelpOverlay, CutToTheBoxHeight) {
    model::Model m = make_model();
    m.overlay = model::Overlay::Help;
    const term::Buffer b = frame(m, 80, 24);
    const term::Rect r = view::centered(b.area());
    ASSERT_EQ(r, (term::Rect{8, 2, 64, 20}));
    // More below, as the title's arrow says.
    EXPECT_EQ(b.text(term::Rect{8, 2, 22, 1}), "┌help · keybindings ↓─");
    const std::vector<std::string> lines = box_lines(b, r);
    const std::vector<std::string_view>& help = view::overlay_help::help_lines();
    ASSERT_EQ(help.size(), 46u);
    ASSERT_EQ(lines.size(), 18u);
    // Lines are compared whole, so a help line must fit in the 62 inner cells and have no trailing
    // blanks, which box_lines strips.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], help[i]) << i;
    EXPECT_EQ(lines[5], "  o         cycle sort (default/name/country/bitrate)");
    EXPECT_EQ(b.at(9, 3).fg, tc(palette_of(m).fg));

    // A tall screen shows all 46 lines, and no arrow.
    const term::Buffer tall = frame(m, 100, 64);
    const std::vector<std::string> all = box_lines(tall, view::centered(tall.area()));
    // A 60-row screen would give exactly 46 inner lines, as many as the help has. The 64 rows used
    // here leave some over, so the blank line after the end can be checked.
    ASSERT_GT(all.size(), help.size());
    for (size_t i = 0; i < help.size(); ++i) EXPECT_EQ(all[i], help[i]) << i;
    EXPECT_EQ(all[help.size()], "");
    const term::Rect tall_box = view::centered(tall.area());
    EXPECT_EQ(tall.text(term::Rect{tall_box.x, tall_box.y, 21, 1}), "┌help · keybindings──");
}

TEST(HelpOverlay, ScrollsToShowTheRest) {
    const std::vector<std::string_view>& help = view::overlay_help::help_lines();
    struct Case {
        size_t top;
        std::string title;  // the start of the box's top line
    };
    for (const Case& c :
         {Case{17, "┌help · keybindings ↑↓"}, Case{help.size() - 1, "┌help · keybindings ↑─"}}) {
        SCOPED_TRACE(c.top);
        model::Model m = make_model();
        m.overlay = model::Overlay::Help;
        m.help_top = c.top;
        const term::Buffer b = frame(m, 80, 24);
        const term::Rect r = view::centered(b.area());
        EXPECT_EQ(b.text(term::Rect{r.x, r.y, 22, 1}), c.title);
        const std::vector<std::string> lines = box_lines(b, r);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], c.top + i < help.size() ? help[c.top + i] : "") << i;
    }
    // At 80x24 the time-shift keys, past the first screen, come into view.
    model::Model m = make_model();
    m.overlay = model::Overlay::Help;
    m.help_top = 16;
    const std::vector<std::string> lines = box_lines(frame(m, 80, 24), {8, 2, 64, 20});
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[1], "  space     pause / resume (the station keeps coming in)");
    EXPECT_EQ(lines[0], "TIME-SHIFT (the station heard)");
}

// Every action's default key appears in the key column of the help line that
// describes it, so a new action or a changed default cannot leave the help
// behind. The expected key is spelled here independently of the views.
TEST(HelpOverlay, NamesEveryActionsDefaultKey) {
    namespace keybind = tui::keybind;
    const std::vector<std::string_view>& help = view::overlay_help::help_lines();
    for (keybind::Action a : keybind::kAllActions) {
        const keybind::KeyChord chord = keybind::default_chord(a);
        std::string key = chord.to_string_compact();
        // The help prints symbols where the compact form has words, so these five are translated.
        // A default on another named key needs its own entry here if the help shows a symbol for
        // it.
        if (key == "enter") key = "↵";
        if (key == "left") key = "←";
        if (key == "right") key = "→";
        if (key == "S-left") key = "⇧←";
        if (key == "S-right") key = "⇧→";
        SCOPED_TRACE(std::string(keybind::name(a)) + " " + key);
        bool found = false;
        for (std::string_view line : help) {
            // "  " + a key column of ten characters + the text.
            const std::string_view keys = view::first_chars(line, 12);
            // The key column is measured in characters, but its size() is in bytes: with two
            // arrows at three bytes each, 12 characters take 16 bytes. Cutting by that byte length
            // keeps the remaining text whole.
            const std::string_view what = line.substr(keys.size());
            if (what.find(keybind::help_text(a)) == std::string_view::npos) continue;
            // The text of an action may stand on more than one line, and one of them with the
            // right key is enough. An action whose text is on no line leaves found false and
            // fails.
            found = found || keys.find(key) != std::string_view::npos;
        }
        EXPECT_TRUE(found);
    }
}
