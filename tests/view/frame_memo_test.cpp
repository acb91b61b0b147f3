// Frames drawn with a memo of the previous frame must equal, cell for cell,
// frames drawn from nothing, after every kind of change the list can see.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/term/renderer.hpp"
#include "app/tui/view/draw.hpp"
#include "app/tui/view/frame.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace view = tui::view;

namespace {

// Names that put wide characters, flags, combining marks and controls into
// old frames at many columns, so stale cells would show.
model::Model varied_rows(size_t n) {
    const std::vector<std::string> names = {"Jazz FM",
                                            "日本語のラジオ局 東京",
                                            "Радио Рекорд",
                                            "e\u0301te\u0301 ☕ 🎷 Lounge",
                                            "  spaced\tout  ",
                                            "ctrl\x1b[2Jname",
                                            "ﾊﾝｶｸ ｶﾀｶﾅ",
                                            "a very long station name that is cut at twenty-four",
                                            "x日本語のラジオ局東京日本語のラジオ局東京"};
    const std::vector<std::string> countries = {"DE", "JP", "RU", "FR", "", "US", "xx", " br "};
    model::Model m = make_model();
    for (size_t i = 0; i < n; ++i)
        m.browse.rows.push_back(
            station("u" + std::to_string(i), names[i % names.size()] + " " + std::to_string(i),
                    countries[i % countries.size()], i % 3 ? "MP3" : "AAC+", uint32_t(64 * (i % 4)),
                    i % 2 ? "jazz,,news, 日本" : "pop"));
    m.browse.derive_rows();
    m.spectrum_bars = {0.1f, 0.9f, 0.4f, 0.7f};
    return m;
}

struct Step {
    const char* what;
    std::function<void(model::Model&, uint16_t& w, uint16_t& h)> change;
    // The list's inputs are unchanged: its kept cells come back as they were.
    bool list_kept = false;
};

void set_row(model::Model& m, size_t i, const std::function<void(model::StationRow&)>& edit) {
    edit(m.browse.display_rows.at(i));
}

const std::vector<Step>& steps() {
    using M = model::Model;
    using U = uint16_t;
    static const std::vector<Step> all = {
        {"nothing", [](M&, U&, U&) {}, true},
        {"spectrum bars",
         [](M& m, U&, U&) {
             m.spectrum_bars = {0.8f, 0.2f, 1.0f};
         },
         true},
        {"header: title, volume, tick",
         [](M& m, U&, U&) {
             m.now_playing.title = "Artist — Song";
             m.volume = 0.3f;
             m.tick_count += 3;
         },
         true},
        {"cursor down", [](M& m, U&, U&) { m.browse.selected = 1; }},
        {"cursor scrolls", [](M& m, U&, U&) { m.browse.selected = 30; }},
        {"scroll one more", [](M& m, U&, U&) { m.browse.selected = 31; }},
        {"cursor at the end",
         [](M& m, U&, U&) { m.browse.selected = m.browse.display_rows.size() - 1; }},
        {"cursor back to the top", [](M& m, U&, U&) { m.browse.selected = 2; }},
        {"a visible row plays",
         [](M& m, U&, U&) {
             m.now_playing.uuid = m.browse.display_rows[4].uuid;
             m.status = audio::status::Buffering{};
         }},
        {"it goes live",
         [](M& m, U&, U&) {
             m.status = audio::status::Playing{44100, 2, std::nullopt};
         }},
        {"reconnecting",
         [](M& m, U&, U&) {
             m.status = audio::status::Reconnecting{1, "dropped"};
         }},
        {"another attempt",
         [](M& m, U&, U&) {
             m.status = audio::status::Reconnecting{2, "again"};
         },
         true},
        {"error",
         [](M& m, U&, U&) {
             m.status = audio::status::Error{"gone", false};
         }},
        {"the cursor row plays",
         [](M& m, U&, U&) {
             m.now_playing.uuid = m.browse.display_rows[2].uuid;
             m.status = audio::status::Playing{};
         }},
        {"a row turns dead", [](M& m, U&, U&) { set_row(m, 5, [](auto& r) { r.hidden = true; }); }},
        {"a row turns favorite",
         [](M& m, U&, U&) { set_row(m, 6, [](auto& r) { r.favorite = true; }); }},
        {"a row's name",
         [](M& m, U&, U&) { set_row(m, 7, [](auto& r) { r.name = "Renamed 日本"; }); }},
        {"a row's tags",
         [](M& m, U&, U&) { set_row(m, 7, [](auto& r) { r.tags = "rock,metal"; }); }},
        {"a row's codec and bitrate",
         [](M& m, U&, U&) {
             set_row(m, 8, [](auto& r) {
                 r.codec = "OGG";
                 r.bitrate = 96;
             });
         }},
        {"a row's country", [](M& m, U&, U&) { set_row(m, 8, [](auto& r) { r.country = "IT"; }); }},
        {"query in the title", [](M& m, U&, U&) { m.browse.query = "jazz"; }},
        {"sort in the title", [](M& m, U&, U&) { m.browse.sort = model::SortMode::Bitrate; }},
        {"playable only", [](M& m, U&, U&) { m.browse.filters.hide_unplayable = true; }},
        {"offline", [](M& m, U&, U&) { m.browse.offline = true; }},
        {"search line open", [](M& m, U&, U&) { m.browse.search_active = true; }},
        {"search text typed", [](M& m, U&, U&) { m.browse.query += "z"; }},
        {"search line closed", [](M& m, U&, U&) { m.browse.search_active = false; }},
        {"theme", [](M& m, U&, U&) { m.theme = m.theme.next(); }},
        {"basic tier", [](M& m, U&, U&) { m.tier = theme::Tier::Basic; }},
        {"ascii glyphs", [](M& m, U&, U&) { m.glyphs = theme::Glyphs::ascii(); }},
        {"unicode glyphs without emoji",
         [](M& m, U&, U&) {
             m.tier = theme::Tier::Truecolor;
             m.glyphs = theme::Glyphs::unicode(false);
         }},
        {"emoji back", [](M& m, U&, U&) { m.glyphs = theme::Glyphs::unicode(true); }},
        {"narrower", [](M&, U& w, U&) { w = 120; }},
        {"taller", [](M&, U&, U& h) { h = 31; }},
        // The list moves right over cells that held its wide characters.
        {"sidebar beside the list",
         [](M& m, U&, U&) {
             m.browse.focus = model::focus::Sidebar{1, 2};
         }},
        {"sidebar option moves",
         [](M& m, U&, U&) {
             m.browse.focus = model::focus::Sidebar{2, 0};
         },
         true},
        {"sidebar alone", [](M&, U& w, U&) { w = 90; }},
        {"list back", [](M& m, U&, U&) { m.browse.focus = model::focus::List{}; }},
        {"a narrow terminal", [](M&, U& w, U&) { w = 83; }},
        {"help overlay", [](M& m, U&, U&) { m.overlay = model::Overlay::Help; }, true},
        {"no overlay", [](M& m, U&, U&) { m.overlay = model::Overlay::None; }, true},
        {"list replaced",
         [](M& m, U&, U&) {
             model::Model fresh = varied_rows(25);
             std::rotate(fresh.browse.rows.begin(), fresh.browse.rows.begin() + 3,
                         fresh.browse.rows.end());
             m.browse.rows = fresh.browse.rows;
             m.browse.derive_rows();
             m.browse.selected = 0;
         }},
        {"resorted",
         [](M& m, U&, U&) {
             m.browse.sort = model::SortMode::Name;
             m.browse.derive_rows();
         }},
        {"fewer rows than lines",
         [](M& m, U&, U&) {
             m.browse.rows.resize(4);
             m.browse.derive_rows();
         }},
        {"empty list, loading",
         [](M& m, U&, U&) {
             m.browse.rows.clear();
             m.browse.derive_rows();
             m.browse.loading = true;
         }},
        {"spinner turns", [](M& m, U&, U&) { m.tick_count += 2; }},
        {"results again",
         [](M& m, U&, U&) {
             m.browse.loading = false;
             m.browse.rows = varied_rows(60).browse.rows;
             m.browse.derive_rows();
             m.browse.selected = 40;
         }},
        {"tiny box",
         [](M&, U& w, U& h) {
             w = 12;
             h = 7;
         }},
        {"no inside", [](M&, U&, U& h) { h = 6; }},
        {"big again",
         [](M&, U& w, U& h) {
             w = 100;
             h = 30;
         }},
    };
    return all;
}

// The first cell where the two buffers differ, as text; empty when none.
std::string first_difference(const term::Buffer& a, const term::Buffer& b) {
    for (uint16_t y = 0; y < a.height(); ++y)
        for (uint16_t x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return std::to_string(x) + "," + std::to_string(y) + ": '" + a.at(x, y).symbol +
                       "' vs '" + b.at(x, y).symbol + "'";
    return "";
}

}  // namespace

// Every step draws twice: into the buffer a Screen hands out (it holds the
// frame before last) with the memo of all frames so far, and into a new
// buffer without one. Before each step the memo's first kept row marker is
// overwritten: a step that must redraw the list shows the real marker, one
// that may keep it shows the mark, so a memo that matches too eagerly fails
// even where the stale cells happen to look right.
TEST(FrameMemo, DrawsTheSameCellsAsAFreshFrameAfterEveryKindOfChange) {
    model::Model m = varied_rows(60);
    uint16_t w = 130, h = 30;
    term::Screen screen;
    view::FrameMemo memo;
    std::string out;
    view::draw_frame(m, screen.begin_uncleared(w, h), memo);
    screen.finish(out);
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.what);
        const term::Rect kept_area = memo.list.area;
        const size_t mark = size_t(kept_area.width) + 1;  // first row, its marker
        const bool marked = memo.list.drawn && mark < memo.list.cells.size();
        if (marked) memo.list.cells[mark].symbol = "X";

        step.change(m, w, h);
        term::Buffer& warm = screen.begin_uncleared(w, h);
        view::draw_frame(m, warm, memo);
        term::Buffer fresh(w, h);
        view::draw_frame(m, fresh);

        if (step.list_kept) {
            ASSERT_TRUE(marked);
            const uint16_t x = uint16_t(kept_area.x + 1), y = uint16_t(kept_area.y + 1);
            // The help overlay covers the mark; elsewhere it shows.
            if (m.overlay == model::Overlay::None) {
                EXPECT_EQ(warm.at(x, y).symbol, "X");
            }
            // Apart from the mark, the same frame.
            term::Buffer unmarked = warm;
            unmarked.put_str(x, y, fresh.at(x, y).symbol, {});
            EXPECT_EQ(first_difference(unmarked, fresh), "");
        } else {
            EXPECT_EQ(first_difference(warm, fresh), "");
        }
        out.clear();
        screen.finish(out);
    }
}

// The list alone, with the memo, draws what render() draws on a blank area
// painted in the palette, whatever the buffer held there, also where the
// area reaches past the buffer's edge.
TEST(FrameMemo, ListAloneMatchesOverAnyOldContent) {
    model::Model m = varied_rows(40);
    const theme::Palette p = palette_of(m);
    const std::string wide = tui::view::repeat("日本語", 12);
    tui::view::station_list::Memo memo;
    const term::Rect area{3, 1, 61, 12};
    const std::vector<std::pair<size_t, uint16_t>> frames = {{0, 70},  {17, 70}, {17, 70}, {17, 50},
                                                             {17, 50}, {17, 70}, {39, 70}};
    for (auto [selected, width] : frames) {
        SCOPED_TRACE(testing::Message() << "cursor " << selected << ", buffer width " << width);
        m.browse.selected = selected;
        term::Buffer old(width, 14);
        for (uint16_t y = 0; y < 14; ++y) old.put_str(0, y, wide, {});
        tui::view::station_list::render(m, p, old, area, memo);
        term::Buffer want(width, 14);
        for (uint16_t y = 0; y < 14; ++y) want.put_str(0, y, wide, {});
        want.clear(area);
        want.set_style(area, view::fg_bg(p.fg, p.bg));
        tui::view::station_list::render(m, p, want, area);
        EXPECT_EQ(first_difference(old, want), "");
    }
}
