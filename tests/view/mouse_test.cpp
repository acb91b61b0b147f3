// Mouse translation checked against the drawn frame: a click on the cell
// where a station, an option or the volume bar is drawn yields the message
// for exactly that thing, also with the list scrolled and the sidebar open.

#include <optional>

#include "app/term/buffer.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/mouse.hpp"
#include "app/tui/view/sidebar.hpp"
#include "view_test_support.hpp"

namespace orvane::viewtest {
namespace {

namespace view = tui::view;
namespace msg = tui::message::msg;
using Kind = term::MouseEvent::Kind;
using Instant = std::chrono::steady_clock::time_point;

// A fixed instant takes the place of the clock. press hands it over with the event and the
// expected ClickRow carries it too, so whole messages can be compared for equality.
const Instant at0 = Instant(std::chrono::seconds(50));

// Row i gets the id "u" + i and the name "Station " + i, so the drawn name tells the row index.
// selected is assigned after derive_rows, so the requested value stands.
model::Model with_rows(size_t n, size_t selected) {
    model::Model m = make_model();
    for (size_t i = 0; i < n; ++i)
        m.browse.rows.push_back(station("u" + std::to_string(i), "Station " + std::to_string(i)));
    m.browse.derive_rows();
    m.browse.selected = selected;
    return m;
}

// Callers pass the buffer's area() to press as the screen, so drawing and mouse translation work
// from the same size.
term::Buffer frame(const model::Model& m, uint16_t w, uint16_t h) {
    term::Buffer b(w, h);
    view::draw_frame(m, b);
    return b;
}

// The first cell (column, line) where `text` is drawn.
std::optional<std::pair<uint16_t, uint16_t>> where(const term::Buffer& b, const std::string& text) {
    for (uint16_t y = 0; y < b.height(); ++y) {
        const std::string line = b.line_text(y);
        // find gives a byte offset, while a box border is one cell of three UTF-8 bytes. In "│ab"
        // the letter a is at byte 3: the text of the first 0 cells has 0 bytes and that of the
        // first cell has 3, so the column is 1.
        size_t pos = line.find(text);
        if (pos == std::string::npos) continue;
        // Columns, not bytes: count the cells before the match.
        for (uint16_t x = 0; x < b.width(); ++x)
            if (b.text(term::Rect{0, y, x, 1}).size() >= pos) return std::pair{x, y};
    }
    return std::nullopt;
}

// The defaults make a plain press of button 0; the wheel, release and drag checks pass their own
// kind.
std::optional<tui::message::Msg> press(const model::Model& m, term::Rect screen, uint16_t col,
                                       uint16_t row, uint8_t button = 0, Kind kind = Kind::Press) {
    return view::mouse_to_msg(m, screen, term::MouseEvent{kind, button, col, row}, at0);
}

TEST(Mouse, ClickOnADrawnStationNamesItsRowAlsoWhenScrolled) {
    // Sixty rows do not fit into 30 lines, so the later selections need a scrolled list, where the
    // screen line alone no longer tells the row.
    for (size_t selected : {0u, 20u, 59u}) {
        SCOPED_TRACE(selected);
        const model::Model m = with_rows(60, selected);
        const term::Buffer b = frame(m, 120, 30);
        // The second row lies five away: 5 for selection 0, 15 for 20 and 54 for 59. Subtracting
        // only above 5 keeps the unsigned index from wrapping below zero.
        for (size_t i : {selected, selected > 5 ? selected - 5 : selected + 5}) {
            // The trailing space keeps "Station 5 " from matching "Station 50".
            auto cell = where(b, "Station " + std::to_string(i) + " ");
            ASSERT_TRUE(cell) << i;
            EXPECT_EQ(press(m, b.area(), cell->first, cell->second),
                      tui::message::Msg(msg::ClickRow{i, at0}));
        }
        // The box border, the header and the hint line are no row.
        EXPECT_FALSE(press(m, b.area(), 0, 10));
        EXPECT_FALSE(press(m, b.area(), 10, 4));
        EXPECT_FALSE(press(m, b.area(), 10, 29));
        // Other buttons, releases and drags mean nothing.
        EXPECT_FALSE(press(m, b.area(), 10, 6, 2));
        EXPECT_FALSE(press(m, b.area(), 10, 6, 0, Kind::Release));
        EXPECT_FALSE(press(m, b.area(), 10, 6, 0, Kind::Drag));
    }
    // Below the last row of a short list: nothing.
    const model::Model few = with_rows(3, 0);
    // The translation takes only the model and the screen rectangle, so no frame has to be drawn
    // first.
    EXPECT_FALSE(press(few, term::Rect{0, 0, 120, 30}, 10, 20));
}

TEST(Mouse, WheelScrollsOverTheBodyOnly) {
    const model::Model m = with_rows(60, 10);
    const term::Rect screen{0, 0, 120, 30};
    // One wheel step moves the list by three, positive downwards.
    EXPECT_EQ(press(m, screen, 50, 10, 0, Kind::WheelDown), tui::message::Msg(msg::ScrollList{3}));
    EXPECT_EQ(press(m, screen, 50, 10, 0, Kind::WheelUp), tui::message::Msg(msg::ScrollList{-3}));
    EXPECT_FALSE(press(m, screen, 50, 1, 0, Kind::WheelUp)) << "over the header";
}

TEST(Mouse, ClickOnASidebarOptionPicksIt) {
    model::Model m = with_rows(5, 0);
    m.browse.facets.countries = {{"DE", 10}, {"AT", 3}};
    m.browse.focus = model::focus::Sidebar{};
    for (uint16_t width : {120, 80}) {  // beside the list, or alone when narrow
        SCOPED_TRACE(width);
        const term::Buffer b = frame(m, width, 40);
        struct Case {
            std::string text;
            size_t group, option;
        };
        // Option 0 of a group is its "all" or "any", so AT, the second country, is option 2 of
        // group 1, and ≥320 kbps, the third limit, is option 3 of group 4.
        for (const Case& c : std::vector<Case>{
                 {"favorites", 0, 1}, {"blocked", 0, 3}, {"AT (3)", 1, 2}, {"≥320 kbps", 4, 3}}) {
            auto cell = where(b, c.text);
            ASSERT_TRUE(cell) << c.text;
            EXPECT_EQ(press(m, b.area(), cell->first, cell->second),
                      tui::message::Msg(msg::FilterPick{c.group, c.option}))
                << c.text;
        }
        auto title = where(b, "COUNTRY");
        ASSERT_TRUE(title);
        EXPECT_FALSE(press(m, b.area(), title->first, title->second)) << "a group title";
    }
    // option_at counts content lines without the border: 0 is the STATUS title, 1 to 4 are its
    // options and 5 is the blank line. A line past the end gives nullopt as well.
    EXPECT_EQ(view::sidebar::option_at(m.browse, 0), std::nullopt);
    EXPECT_EQ(view::sidebar::option_at(m.browse, 1), (std::pair<size_t, size_t>{0, 0}));
    EXPECT_EQ(view::sidebar::option_at(m.browse, 5), std::nullopt) << "the blank line after STATUS";
    EXPECT_EQ(view::sidebar::option_at(m.browse, 500), std::nullopt);
}

TEST(Mouse, ClickOnTheVolumeBarSetsTheVolume) {
    model::Model m = with_rows(3, 0);
    const term::Buffer b = frame(m, 120, 30);
    // The pattern is the whole ten-cell bar with six cells filled, so the match begins at the
    // bar's first cell.
    auto bar = where(b, "██████░░░░");
    ASSERT_TRUE(bar);
    for (uint16_t i : {0, 4, 9}) {
        auto got = press(m, b.area(), uint16_t(bar->first + i), bar->second);
        ASSERT_TRUE(got) << i;
        // A cell stands for the level at its right end: the first gives 0.1, the fifth 0.5 and the
        // last 1.0.
        EXPECT_FLOAT_EQ(std::get<msg::SetVolume>(*got).level, float(i + 1) / 10.0f);
    }
    EXPECT_FALSE(press(m, b.area(), uint16_t(bar->first + 12), bar->second)) << "on the percentage";
    EXPECT_FALSE(press(m, b.area(), uint16_t(bar->first + 3), uint16_t(bar->second + 1)))
        << "below";
}

TEST(Mouse, OverlaysCloseOnAClickOutsideAndHideTheScreenBelow) {
    for (model::Overlay o :
         {model::Overlay::Settings, model::Overlay::Help, model::Overlay::Keybind}) {
        model::Model m = with_rows(60, 0);
        m.overlay = o;
        const term::Rect screen{0, 0, 100, 40};
        const term::Rect box = view::frame_layout(m, screen).overlay;
        ASSERT_FALSE(box.empty());
        EXPECT_EQ(press(m, screen, 0, 0), tui::message::Msg(msg::CloseOverlay{}));
        // right() is the first column past the box, so this click is just outside, while box.x
        // below is still on the border.
        EXPECT_EQ(press(m, screen, uint16_t(box.right()), uint16_t(box.y)),
                  tui::message::Msg(msg::CloseOverlay{}));
        EXPECT_FALSE(press(m, screen, box.x, box.y)) << "on the border";
        EXPECT_FALSE(press(m, screen, uint16_t(box.x + 3), uint16_t(box.y + 3))) << "inside";
        EXPECT_FALSE(press(m, screen, 0, 0, 0, Kind::WheelDown)) << "no scrolling below an overlay";
    }
}

}  // namespace
}  // namespace orvane::viewtest
