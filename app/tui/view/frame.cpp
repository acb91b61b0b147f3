/*
 * Lays out and paints one whole screen from the model. A pass picks the palette, asks frame_layout
 * for the rectangles, blanks the cells that a list drawn with a memo will not set itself, then
 * draws header, body, bottom line and finally the overlay. The layout depends on the model as well
 * as on the screen size: the browse focus decides whether there is a sidebar, and the open overlay
 * decides its own box. Both draw_frame forms run the same pass, with or without a FrameMemo.
 */
#include "app/tui/view/frame.hpp"

#include <algorithm>

#include "app/term/layout.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/view/draw.hpp"
#include "app/tui/view/header.hpp"
#include "app/tui/view/overlay_help.hpp"
#include "app/tui/view/overlay_keybind.hpp"
#include "app/tui/view/overlay_settings.hpp"
#include "app/tui/view/sidebar.hpp"
#include "app/tui/view/song_list.hpp"
#include "app/tui/view/song_log.hpp"
#include "app/tui/view/station_form.hpp"
#include "app/tui/view/station_list.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view {
namespace {

using term::Constraint;

constexpr uint16_t kHeaderHeight = 4;
constexpr uint16_t kSidebarWidth = 25;
// Narrowest body that holds both parts: at 100 columns the sidebar takes 25 and the list keeps 75;
// at 99 the sidebar gets the whole body.
constexpr uint16_t kSidebarMinBodyWidth = 100;

void draw_list(const model::Model& m, const Palette& p, term::Buffer& buf, term::Rect area,
               FrameMemo* memo) {
    if (memo)
        station_list::render(m, p, buf, area, memo->list);
    else
        station_list::render(m, p, buf, area);
}

void draw_body(const model::Model& m, const Palette& p, term::Buffer& buf, const FrameLayout& l,
               FrameMemo* memo) {
    if (!m.browse.sidebar()) {
        draw_list(m, p, buf, l.list, memo);
        return;
    }
    if (l.list.width > 0) {
        sidebar::render(m, p, buf, l.sidebar);
        draw_list(m, p, buf, l.list, memo);
        return;
    }
    term::clear(buf, l.body);
    term::paint(buf, l.body, fg_bg(p.fg, p.bg));
    sidebar::render(m, p, buf, l.sidebar);
}

void draw_overlay(const model::Model& m, const Palette& p, term::Buffer& buf, term::Rect area) {
    switch (m.overlay) {
        case model::Overlay::None: return;
        case model::Overlay::Settings: overlay_settings::render(m, p, buf, area); return;
        case model::Overlay::Help: overlay_help::render(m, p, buf, area); return;
        case model::Overlay::Keybind: overlay_keybind::render(m, p, buf, area); return;
        case model::Overlay::Songs: song_log::render(m, p, buf, area); return;
        case model::Overlay::StationForm: station_form::render(m, p, buf, area); return;
        case model::Overlay::SongList: song_list::render(m, p, buf, area); return;
    }
}

// The box serves both drawing and, through FrameLayout, the mouse tests, so an overlay placed
// elsewhere would not match its clicks. With no overlay the size is zero, the layout's sign for a
// part not shown.
term::Rect overlay_area(const model::Model& m, term::Rect area) {
    switch (m.overlay) {
        case model::Overlay::None: break;
        case model::Overlay::Settings: return settings_area(area);
        case model::Overlay::Help:
        case model::Overlay::Keybind:
        case model::Overlay::Songs:
        case model::Overlay::SongList: return centered(area);
        case model::Overlay::StationForm: return station_form::area_of(area);
    }
    return term::Rect{area.x, area.y, 0, 0};
}

}  // namespace

term::Rect centered(term::Rect area) {
    const std::vector<Constraint> bands = {Constraint::percentage(10), Constraint::percentage(80),
                                           Constraint::percentage(10)};
    // The outer bands only take up space; index 1 is the middle one. A 100 x 40 area gives 80 x
    // 32, starting 10 columns and 4 rows in.
    term::Rect middle = term::split_vertical(area, bands)[1];
    return term::split_horizontal(middle, bands)[1];
}

term::Rect settings_area(term::Rect area) {
    const uint16_t w = std::min<uint16_t>(area.width, 44);
    // Every row, with the heading, the key hints, their blank lines and the
    // border.
    const uint16_t rows = static_cast<uint16_t>(model::kSettingsRows.size() + 6);
    const uint16_t h = std::min<uint16_t>(area.height, rows);
    // Both sizes are capped by the area, so the differences cannot go below zero. For 80 columns x
    // moves by (80 - 44) / 2 = 18; a 12-line box in 24 lines gets 4 free lines above and 8 below.
    return term::Rect{uint16_t(area.x + (area.width - w) / 2),
                      uint16_t(area.y + (area.height - h) / 3), w, h};
}

namespace {

// "key word" for each action that has a hint word, in the given order, with
// the fixed keys of the list placed among them.
std::string list_hint() {
    using keybind::Action;
    std::string out = "↑↓ select";
    auto add = [&out](std::string_view keys, std::string_view word) {
        out += "   ";
        out += keys;
        out += ' ';
        out += word;
    };
    auto add_action = [&add](Action a) { add(default_key(a), keybind::hint_word(a)); };
    add_action(Action::Play);
    add_action(Action::Shuffle);
    add("o", "sort");
    for (Action a : {Action::ToggleFavorite, Action::Blacklist, Action::ToggleHideUnplayable,
                     Action::FocusFilters, Action::EnterSearch, Action::OpenSettings,
                     Action::OpenHelp, Action::Quit, Action::SleepTimer})
        add_action(a);
    return out;
}

// While what is heard is paused or behind live, the keys that move in it.
std::string timeshift_hint() {
    using keybind::Action;
    auto key = default_key;
    return key(Action::Pause) + " pause/resume   " + key(Action::SeekBack) + " " +
           key(Action::SeekForward) + " 10 s   " + key(Action::SeekBackLong) + " " +
           key(Action::SeekForwardLong) + " 60 s   " + key(Action::PreviousSong) + " " +
           key(Action::NextSong) + " song   " + key(Action::Live) + " live   " +
           key(Action::KeepSong) + " keep   " + key(Action::SongList) + " songs";
}

}  // namespace

std::string_view hint_text(const model::Model& m) {
    if (m.browse.search_active) return "type to filter   ^u clear   ↵ done   esc done";
    if (!m.browse.sidebar()) {
        // The result is a view, so the built strings must outlive the call; as statics they are
        // also put together just once, on the first call that gets here.
        static const std::string list = list_hint();
        static const std::string shifted = timeshift_hint();
        return model::time_shifted(m.timeshift) ? shifted : list;
    }
    return "↑↓ option   ←→ group   ↵ apply   c clear   C clear all   esc back";
}

FrameLayout frame_layout(const model::Model& m, term::Rect area) {
    auto rows = term::split_vertical(
        area, {Constraint::length(kHeaderHeight), Constraint::min(0), Constraint::length(1)});
    FrameLayout l{rows[0], rows[1], rows[2], {}, {}, overlay_area(m, area)};
    const term::Rect body = l.body;
    if (!m.browse.sidebar()) {
        l.list = body;
    } else if (body.width >= kSidebarMinBodyWidth) {
        auto cols =
            term::split_horizontal(body, {Constraint::length(kSidebarWidth), Constraint::min(0)});
        l.sidebar = cols[0];
        l.list = cols[1];
    } else {
        l.sidebar = body;
    }
    return l;
}

namespace {

// Must agree with draw_body: a true result lets the caller leave the list's box unblanked, so if
// the list were then not drawn, old cells would stay on screen.
bool list_shown(const model::Model& m, const FrameLayout& l) {
    return !m.browse.sidebar() || l.list.width > 0;
}

// Clears every cell of `area` but those of `hole` and paints them with
// `style`. Clearing the parts around the hole also breaks any wide character
// that crossed its edges, so what the hole held can reach no cell outside.
void blank_except(term::Buffer& buf, term::Rect area, term::Rect hole, const term::Style& style) {
    // Cutting the hole to `area` keeps the unsigned sizes below from wrapping.
    const term::Rect h = hole.intersection(area);
    auto blank = [&](term::Rect r) {
        term::clear(buf, r);
        term::paint(buf, r, style);
    };
    if (h.empty()) {
        blank(area);
        return;
    }
    // The top and bottom strips span the full width, the left and right ones just the hole's
    // height, so no cell is done twice. With an area of 120 x 40 and a hole of 95 x 35 at (25, 4)
    // that is 120 x 4 above, 120 x 1 below, 25 x 35 at the left and nothing at the right.
    blank({area.x, area.y, area.width, uint16_t(h.y - area.y)});
    blank({area.x, uint16_t(h.bottom()), area.width, uint16_t(area.bottom() - h.bottom())});
    blank({area.x, h.y, uint16_t(h.x - area.x), h.height});
    blank({uint16_t(h.right()), h.y, uint16_t(area.right() - h.right()), h.height});
}

void draw_frame_with(const model::Model& m, term::Buffer& buf, FrameMemo* memo) {
    const term::Rect area = buf.area();
    const Palette p = theme::effective_palette(m.theme, m.tier);
    const FrameLayout l = frame_layout(m, area);
    // Whatever the buffer held before, the frame is drawn from the model
    // alone. The list drawn with a memo sets every cell of its box itself.
    blank_except(buf, area, memo && list_shown(m, l) ? l.list : term::Rect{}, fg_bg(p.fg, p.bg));

    header::render(m, p, buf, l.header);
    draw_body(m, p, buf, l, memo);
    // A notice takes the hint's place for as long as the model holds one.
    if (m.notice)
        term::draw_text(buf, l.hints, text::display_text(*m.notice), fg(p.hot));
    else
        term::draw_text(buf, l.hints, hint_text(m), fg(p.dim));
    // Last, because it must lie over the header and the body.
    draw_overlay(m, p, buf, l.overlay);
}

}  // namespace

void draw_frame(const model::Model& m, term::Buffer& buf) { draw_frame_with(m, buf, nullptr); }

void draw_frame(const model::Model& m, term::Buffer& buf, FrameMemo& memo) {
    draw_frame_with(m, buf, &memo);
}

}  // namespace orvane::tui::view
