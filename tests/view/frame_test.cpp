/*
 * Draws whole terminal frames from a model and checks the cells that come out: layout, colours,
 * hint line, sidebar placement and behaviour at odd sizes. A test builds a model, changes a few
 * fields, draws into a buffer and compares text or single cells at fixed coordinates. In the
 * larger frames the header takes rows 0 to 3, the body starts at row 4 and the hint sits on the
 * last row, so moving any of these shifts many expected values. One test also passes frames
 * through a Screen to look at the bytes sent between them.
 */
#include "app/tui/view/frame.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/term/renderer.hpp"
#include "app/tui/view/draw.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace view = tui::view;

namespace {

// Starts from a new buffer and passes no memo, so nothing from an earlier frame can influence the
// result.
term::Buffer frame(const model::Model& m, uint16_t w, uint16_t h) {
    term::Buffer b(w, h);
    view::draw_frame(m, b);
    return b;
}

// Rows get the ids "u0", "u1" and so on, which tests can use to mark one as playing. derive_rows()
// must come after the pushes, since it fills the display rows that the list is drawn from.
model::Model with_rows(size_t n) {
    model::Model m = make_model();
    for (size_t i = 0; i < n; ++i)
        m.browse.rows.push_back(station("u" + std::to_string(i), "Station " + std::to_string(i)));
    m.browse.derive_rows();
    return m;
}

}  // namespace

TEST(Frame, CenteredAndSettingsAreas) {
    struct Case {
        term::Rect area;
        term::Rect centered;
        term::Rect settings;
    };
    // The centered box leaves a margin of a tenth of each side, rounded down: 80x24 gives margins
    // 8 and 2, hence 64x20. The settings box is 44x14, halfway across but a third of the way down
    // the spare height: for 100x40, (100-44)/2 = 28 and (40-14)/3 = 8. An area too small for it,
    // such as 40x10, is used whole. The fourth case shows that the area's own origin is added:
    // 28+5 = 33 and 8+3 = 11.
    const std::vector<Case> cases = {
        {{0, 0, 100, 40}, {10, 4, 80, 32}, {28, 8, 44, 14}},
        {{0, 0, 80, 24}, {8, 2, 64, 20}, {18, 3, 44, 14}},
        {{0, 0, 40, 10}, {4, 1, 32, 8}, {0, 0, 40, 10}},
        {{5, 3, 100, 40}, {15, 7, 80, 32}, {33, 11, 44, 14}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.area.width << "x" << c.area.height << "+" << c.area.x << "+" << c.area.y);
        EXPECT_EQ(view::centered(c.area), c.centered);
        EXPECT_EQ(view::settings_area(c.area), c.settings);
    }
}

TEST(Frame, LayoutAndBackground) {
    model::Model m = with_rows(3);
    const term::Buffer b = frame(m, 80, 24);
    const theme::Palette p = palette_of(m);
    EXPECT_EQ(b.text(term::Rect{0, 0, 12, 1}), "▌OV · ORVANE");
    EXPECT_EQ(b.text(term::Rect{0, 4, 7, 1}), "┌SEARCH");
    EXPECT_EQ(b.text(term::Rect{0, 22, 2, 1}), "└─");
    EXPECT_EQ(b.text(term::Rect{0, 23, 9, 1}), "↑↓ select");
    EXPECT_EQ(b.at(0, 23).fg, tc(p.dim));
    // Every cell has the frame background; plain cells the normal text colour.
    for (uint16_t y = 0; y < 24; ++y)
        for (uint16_t x = 0; x < 80; ++x) {
            if (y == 5) continue;  // the cursor row is highlighted
            ASSERT_EQ(b.at(x, y).bg, tc(p.bg)) << x << "," << y;
        }
    // A cell in the header that holds no text of its own, so it shows the colour laid down before
    // any widget draws.
    EXPECT_EQ(b.at(70, 2).fg, tc(p.fg));
    EXPECT_EQ(b.at(5, 5).bg, tc(p.accent));
}

TEST(Frame, SidebarBesideOrInsteadOfTheList) {
    struct Case {
        const char* what;
        uint16_t width;
        bool sidebar;
        int sidebar_x;  // -1: not shown
        int list_x;     // -1: not shown
    };
    // At 100 columns the sidebar takes 25 and the list starts at column 25; at 99 the focused
    // sidebar replaces the list. Keep both widths here, as they pin the threshold from either
    // side.
    const std::vector<Case> cases = {
        {"wide, sidebar focus", 120, true, 0, 25},      {"exactly 100 columns", 100, true, 0, 25},
        {"99 columns: sidebar alone", 99, true, 0, -1}, {"narrow, list focus", 60, false, -1, 0},
        {"wide, list focus", 120, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = with_rows(40);
        m.browse.facets.countries = {{"DE", 3}};
        if (c.sidebar) m.browse.focus = model::focus::Sidebar{0, 0};
        const term::Buffer b = frame(m, c.width, 30);
        const std::string body_top = b.line_text(4);
        // Presence is compared with the expectation in both directions, so a box marked -1 must be
        // absent, not merely elsewhere.
        EXPECT_EQ(body_top.find("FILTERS") != std::string::npos, c.sidebar_x >= 0);
        EXPECT_EQ(body_top.find("SEARCH") != std::string::npos, c.list_x >= 0);
        if (c.sidebar_x >= 0) {
            EXPECT_EQ(b.text(term::Rect{uint16_t(c.sidebar_x), 4, 8, 1}), "┌FILTERS");
        }
        if (c.list_x >= 0) {
            EXPECT_EQ(b.text(term::Rect{uint16_t(c.list_x), 4, 7, 1}), "┌SEARCH");
        }
        if (c.sidebar_x >= 0 && c.list_x < 0) {
            // The sidebar box spans the whole body, on a freshly painted background.
            const theme::Palette p = palette_of(m);
            EXPECT_EQ(b.text(term::Rect{uint16_t(c.width - 1), 4, 1, 1}), "┐");
            // Rows 4 to 28 are the body of a 30-row frame; row 29 is the hint line. The outer
            // columns are left out.
            for (uint16_t y = 4; y < 29; ++y)
                for (uint16_t x = 1; x + 1 < c.width; ++x) {
                    const term::Cell& cell = b.at(x, y);
                    ASSERT_EQ(cell.bg, tc(p.bg)) << x << "," << y;
                    ASSERT_NE(cell.bg, tc(p.accent)) << x << "," << y;
                }
            EXPECT_EQ(text_at(b, 1, 20, uint16_t(c.width - 2)), "");  // no list row underneath
        }
    }
}

TEST(Frame, HintLine) {
    struct Case {
        const char* what;
        bool sidebar;
        bool searching;
        std::string want;
        int64_t behind_ms = 0;  // of what is heard
    };
    const std::string shifted_hint =
        "space pause/resume   ← → 10 s   ⇧← ⇧→ 60 s   < > song   l live   w keep   S songs";
    const std::string list_hint =
        "↑↓ select   ↵ play   r shuffle   o sort   f fav   B block   h hide   ⇥ filters   / search "
        "  , settings   ? "
        "help   q quit   z sleep";
    const std::string search_hint = "type to filter   ^u clear   ↵ done   esc done";
    // The cases fix a precedence: an open search wins over the sidebar, the sidebar over the
    // time-shift keys, and those over the plain list hint. Being 999 ms behind still counts as
    // live, while 5000 ms does not.
    const std::vector<Case> cases = {
        {"list", false, false, list_hint},
        {"sidebar", true, false,
         "↑↓ option   ←→ group   ↵ apply   c clear   C clear all   esc back"},
        {"search in the list", false, true, search_hint},
        {"search wins over the sidebar", true, true, search_hint},
        {"behind live: the time-shift keys", false, false, shifted_hint, 5000},
        {"a second behind is live", false, false, list_hint, 999},
        {"behind live in the sidebar", true, false,
         "↑↓ option   ←→ group   ↵ apply   c clear   C clear all   esc back", 5000},
        {"behind live, searching", false, true, search_hint, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Model m = make_model();
        m.timeshift.behind_ms = c.behind_ms;
        if (c.sidebar) m.browse.focus = model::focus::Sidebar{};
        m.browse.search_active = c.searching;
        EXPECT_EQ(view::hint_text(m), c.want);
        // The list hint is 130 columns wide, so 140 shows it uncut and the drawn line can be
        // compared with the full string.
        const term::Buffer b = frame(m, 140, 10);
        EXPECT_EQ(trimmed_line(b, 9), c.want);
    }
    // Cut at the right edge.
    model::Model m = make_model();
    EXPECT_EQ(frame(m, 20, 10).line_text(9), "↑↓ select   ↵ play  ");
}

TEST(Frame, BasicTier) {
    model::Model m = make_model(theme::Tier::Basic, false);
    m.theme = tui::theme::Theme::Dracula;  // ignored in the basic tier
    m.status = audio::status::Playing{};
    m.browse.rows = {station("a", "Alpha")};
    m.browse.derive_rows();
    m.now_playing.uuid = "a";
    m.now_playing.name = "Alpha";
    m.now_playing.country = "DE";
    // The index lies past the single row, so the playing row is drawn without the cursor highlight
    // and its own colours can be checked.
    m.browse.selected = 5;  // no cursor row
    const term::Buffer b = frame(m, 80, 12);
    EXPECT_EQ(text_at(b, 0, 0, 64), "▌OV · ORVANE  (*) LIVE  Alpha  [DE] DE ·  0k");
    // The name is padded to 24 columns, 5 for "Alpha" and 19 spaces. The 78 columns read here are
    // the frame width less the two borders.
    EXPECT_EQ(text_at(b, 1, 5, 78),
              ">   Alpha" + std::string(19, ' ') + " [DE] DE  MP3 128k    live");
    const term::Color def, white = term::Color::indexed(15), yellow = term::Color::indexed(3),
                           light_red = term::Color::indexed(9), grey = term::Color::indexed(8);
    struct Case {
        const char* what;
        uint16_t x, y;
        term::Color fg;
    };
    const std::vector<Case> cases = {
        {"brand", 0, 0, white},        {"live word", 14, 0, light_red}, {"volume", 64, 0, yellow},
        {"playing row", 1, 5, yellow}, {"hint", 0, 11, grey},           {"border", 0, 4, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.at(c.x, c.y).fg, c.fg);
        // Background stays the terminal's default here, even with a theme set on the model.
        EXPECT_EQ(b.at(c.x, c.y).bg, def);
    }
}

TEST(Frame, IsAFunctionOfTheModel) {
    model::Model m = with_rows(30);
    m.browse.selected = 12;
    m.overlay = model::Overlay::Keybind;
    const term::Buffer clean = frame(m, 90, 30);
    term::Buffer dirty(90, 30);
    // Fills the top row with text and colours that the frame must overwrite completely, blanks
    // included.
    dirty.put_str(0, 0, tui::view::repeat("x", 90),
                  term::Style{term::Color::indexed(1), term::Color::indexed(2), true});
    view::draw_frame(m, dirty);
    EXPECT_EQ(lines_of(dirty), lines_of(clean));
    // The line comparison covers text; comparing cells on the dirtied row also catches leftover
    // colours.
    for (uint16_t x = 0; x < 90; ++x) ASSERT_EQ(dirty.at(x, 0), clean.at(x, 0)) << x;

    // Unchanged frame: nothing to send. One row down: a few lines.
    term::Screen screen;
    std::string out;
    view::draw_frame(m, screen.begin(90, 30));
    screen.finish(out);
    EXPECT_FALSE(out.empty());
    // Emptied between frames so that the next check sees just what the second, identical frame
    // adds.
    out.clear();
    view::draw_frame(m, screen.begin(90, 30));
    screen.finish(out);
    EXPECT_EQ(out, "");
    m.overlay = model::Overlay::None;
    view::draw_frame(m, screen.begin(90, 30));
    screen.finish(out);
    // Throws away the output of closing the overlay, which leaves the bytes of the cursor move
    // alone to be measured.
    out.clear();
    m.browse.selected = 13;
    view::draw_frame(m, screen.begin(90, 30));
    screen.finish(out);
    EXPECT_GT(out.size(), 0u);
    // The bound is 90 * 24 * 4 = 8640 bytes, about four bytes per cell for 24 full lines.
    EXPECT_LT(out.size(), 90u * 24u * 4u);
}

TEST(Frame, TinyTerminalsDrawWithoutFault) {
    // Includes an empty buffer, heights that leave no room for a body, and widths of 99 and 100 on
    // both sides of the point where sidebar and list share the body.
    const std::vector<std::pair<uint16_t, uint16_t>> sizes = {
        {0, 0}, {1, 1}, {3, 3}, {10, 2}, {17, 5}, {200, 4}, {2, 60}, {99, 6}, {100, 7}};
    model::Model m = with_rows(20);
    m.now_playing.title = "title";
    // Matches the id of the fourth row from with_rows, so the list has a playing row to draw as
    // well as the header.
    m.now_playing.uuid = "u3";
    m.status = audio::status::Buffering{};
    m.spectrum_bars = {0.5f, 1.0f, 0.2f};
    for (auto [w, h] : sizes) {
        // Every size is drawn with 4 overlays, 2 focus states and 4 spectrum styles, 32 frames in
        // all. The loop bounds are plain numbers cast to the enums, so a newly added overlay or
        // style is not covered until they are raised.
        for (int overlay = 0; overlay < 4; ++overlay)
            for (bool sidebar : {false, true})
                for (int style = 0; style < 4; ++style) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " overlay " << overlay
                                                    << " sidebar " << sidebar);
                    m.overlay = model::Overlay(overlay);
                    m.spectrum_style = model::SpectrumStyle(style);
                    if (sidebar)
                        m.browse.focus = model::focus::Sidebar{4, 3};
                    else
                        m.browse.focus = model::focus::List{};
                    term::Buffer b(w, h);
                    view::draw_frame(m, b);
                    expect_no_controls(b);
                }
    }
}
