/*
 * Draws the overlay of the song log from the model's SongView, without changing it or keeping
 * anything itself. render() draws the titled box, the search line, the rows and a foot line;
 * draw_rows() shows either a message or the window of rows around the selected one. Scrolling and
 * the station column come from station_list, so both lists move and cut names alike.
 */
#include "app/tui/view/song_log.hpp"

#include <vector>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"
#include "app/tui/view/station_list.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::song_log {
namespace {

constexpr size_t kMinuteChars = 16;  // "2024-05-01 12:34"
// Lines above the rows (the search line and a blank) and below (the keys).
constexpr uint16_t kHeadLines = 2;
constexpr uint16_t kFootLines = 1;

// The view's keys, with the actions' default keys.
std::string keys_line() {
    using keybind::Action;
    // A short local name for the function default_key, which the text below calls once per action.
    auto key = default_key;
    return "↵ play   / search   " + key(Action::CopyTitle) + " copy title   " +
           key(Action::LikeSong) + " like the song playing   ⇥ liked only   esc close";
}

std::string search_line(const model::SongView& v) {
    if (v.search_active) return "SEARCH  ▌" + v.query + "_";
    return "SEARCH  " + v.query;
}

term::Span empty_message(const model::SongView& v, const theme::Palette& p) {
    // The order matters: an unfinished load says nothing about the result yet, and a search
    // without matches is reported before the liked-only hint. A query of blanks counts as no
    // search.
    if (v.loading) return {"loading…", fg(p.info, true)};
    if (!text::trim(v.query).empty()) return {"no songs match", fg(p.dim, true)};
    if (v.liked_only) return {"no liked songs yet: L likes the song playing", fg(p.info, true)};
    return {"no songs yet: the titles heard are listed here", fg(p.info, true)};
}

void draw_rows(const model::SongView& v, const theme::Palette& p, term::Buffer& buf,
               term::Rect rows) {
    if (v.rows.empty()) {
        term::Line line("   ");
        line.spans.push_back(empty_message(v, p));
        term::draw_line(buf, rows.row(uint16_t(rows.height / 2)), line);
        return;
    }
    const size_t offset = station_list::scroll_offset_rows(v.rows.size(), v.selected, rows.height);
    std::vector<term::Line> lines;
    for (size_t i = offset; i < v.rows.size() && lines.size() < rows.height; ++i)
        lines.emplace_back(row_text(v.rows[i]), fg(v.rows[i].liked ? p.hot : p.fg));
    std::optional<size_t> highlight;
    // A selection beyond the last row gives no highlight: with 5 rows and selected 7, the offset
    // is 0 and 7 is not below 5.
    if (v.selected >= offset && v.selected - offset < lines.size()) highlight = v.selected - offset;
    term::draw_list(buf, rows, lines, highlight, fg_bg(p.bg, p.accent, true));
}

}  // namespace

std::string row_text(const catalog::Song& song) {
    std::string time = catalog::local_time_text(song.started);
    // Both forms of the like mark take two characters, so the time starts in the same column.
    // Cutting the time to 16 characters drops the seconds.
    return std::string(song.liked ? "♥ " : "  ") + std::string(first_chars(time, kMinuteChars)) +
           "  " + station_list::name_cell(song.heard.station_name) + "  " +
           text::display_text(song.heard.title);
}

std::string title_text(const model::SongView& v) {
    // Counts the rows the model holds, including those scrolled out of the box.
    return std::string(v.liked_only ? "liked songs" : "songs heard") + " · " +
           std::to_string(v.rows.size()) + " shown";
}

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    const model::SongView& v = m.songs;
    draw_overlay_box(p, buf, area, title_text(v), {});
    const term::Rect inside = area.inner();
    // Three lines go to head and foot, so the rows need a height of at least 4; below that the
    // subtraction for the rows could wrap around.
    if (inside.height <= kHeadLines + kFootLines) return;
    term::draw_text(buf, inside.row(0), search_line(v), fg(p.bright, v.search_active));
    const term::Rect rows{inside.x, uint16_t(inside.y + kHeadLines), inside.width,
                          uint16_t(inside.height - kHeadLines - kFootLines)};
    draw_rows(v, p, buf, rows);
    // The foot is a single line, so a notice takes the place of the keys for as long as the model
    // holds one.
    const term::Rect foot = inside.row(uint16_t(inside.height - 1));
    if (v.notice)
        term::draw_text(buf, foot, text::display_text(*v.notice), fg(p.accent, true));
    else
        term::draw_text(buf, foot, keys_line(), fg(p.dim));
}

}  // namespace orvane::tui::view::song_log
