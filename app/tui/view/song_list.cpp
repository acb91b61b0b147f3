/*
 * Draws the overlay that lists the time-shift buffer's songs, working from the model alone and
 * keeping nothing between frames. render() draws the box, then the status line, the rows and the
 * keys inside it. draw_rows() looks up the cursor's song, asks station_list for the scroll offset
 * and turns the marks that fit into lines through row_text(). The model holds the cursor as a mark
 * and not as a row number, so its row is searched for again on every frame and may be gone.
 */
#include "app/tui/view/song_list.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/header.hpp"
#include "app/tui/view/overlay.hpp"
#include "app/tui/view/station_list.hpp"
#include "core/catalog/song_log.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::song_list {
namespace {

// Lines above the rows (the status and a blank) and below (the keys).
constexpr uint16_t kHeadLines = 2;
constexpr uint16_t kFootLines = 1;
// "2024-05-01 12:34:56": the time of day starts here.
constexpr size_t kTimeOfDay = 11;

// The list's keys, with the actions' default keys.
std::string keys_line() {
    return "↑↓ move   ↵ play from here   " + default_key(keybind::Action::KeepSong) +
           " keep   esc close";
}

term::Span empty_message(const model::Model& m, const theme::Palette& p) {
    // An empty list has two causes: no buffer at all, or a buffer in which no title has started
    // yet.
    if (!m.timeshift.available)
        return {"time-shift holds nothing: play a station to fill it", fg(p.info, true)};
    return {"no songs yet: each new title starts one", fg(p.info, true)};
}

// The index of the mark under the cursor, when it is still in the buffer.
std::optional<size_t> cursor_index(const model::Model& m) {
    if (!m.song_list_mark) return std::nullopt;
    return model::mark_index(m.timeshift.marks, *m.song_list_mark);
}

void draw_rows(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect rows) {
    const std::vector<audio::SongMark>& marks = m.timeshift.marks;
    if (marks.empty()) {
        term::Line line("   ");
        line.spans.push_back(empty_message(m, p));
        term::draw_line(buf, rows.row(uint16_t(rows.height / 2)), line);
        return;
    }
    const std::optional<size_t> cursor = cursor_index(m);
    // Without a cursor the window is placed as if row 0 were selected, but no row gets
    // highlighted. With 30 marks, 10 lines and the cursor on 20, the offset is 15.
    const size_t offset =
        station_list::scroll_offset_rows(marks.size(), cursor.value_or(0), rows.height);
    std::vector<term::Line> lines;
    for (size_t i = offset; i < marks.size() && lines.size() < rows.height; ++i) {
        const audio::SongMark& s = marks[i];
        lines.emplace_back(row_text(s, m.glyphs), fg(s.playing ? p.accent : p.fg, s.playing));
    }
    std::optional<size_t> highlight;
    // The highlight counts from the first visible line: offset 15 and cursor 20 give 5.
    if (cursor && *cursor >= offset && *cursor - offset < lines.size())
        highlight = *cursor - offset;
    term::draw_list(buf, rows, lines, highlight, fg_bg(p.bg, p.accent, true));
}

}  // namespace

std::string local_clock(int64_t clock_ms) {
    const catalog::song_log::Time t{std::chrono::milliseconds(clock_ms)};
    const std::string text = catalog::local_time_text(t);
    // Guards substr() against a text too short to hold a time of day; the placeholder is eight
    // characters wide too, so the titles stay aligned.
    if (text.size() <= kTimeOfDay) return "--:--:--";
    return text.substr(kTimeOfDay);
}

std::string row_text(const audio::SongMark& mark, const theme::Glyphs& glyphs) {
    std::string title = text::display_text(mark.title);
    // Tested after the cleaning, so a title of which only blanks remain gets the placeholder as
    // well.
    if (text::trim(title).empty()) title = "(no title)";
    // The glyph column and the six characters for "kept" are filled even when unused, which keeps
    // the titles in one column.
    return pad_chars(mark.playing ? glyphs.play : "", 2) + local_clock(mark.clock_ms) + "  " +
           (mark.kept ? "kept  " : "      ") + title;
}

std::string status_text(const model::Model& m) {
    const audio::TimeshiftView& ts = m.timeshift;
    if (!ts.available) return "the buffer is empty";
    std::string out = "buffer " + header::clock_text(ts.length_ms) + "   heard ";
    // Being paused and being behind are independent, so "paused, live" is a possible result.
    if (ts.paused) out += "paused, ";
    if (model::time_shifted(ts))
        return out + header::clock_text(ts.behind_ms, m.glyphs.minus) + " behind live";
    return out + "live";
}

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    const size_t count = m.timeshift.marks.size();
    draw_overlay_box(p, buf, area, "songs in the buffer · " + std::to_string(count), {});
    const term::Rect inside = area.inner();
    // At least one row must remain between head and foot. With 3 lines or fewer the box stays
    // empty, and the unsigned height below would be 0 or wrap around.
    if (inside.height <= kHeadLines + kFootLines) return;
    term::draw_text(buf, inside.row(0), status_text(m), fg(p.bright));
    const term::Rect rows{inside.x, uint16_t(inside.y + kHeadLines), inside.width,
                          uint16_t(inside.height - kHeadLines - kFootLines)};
    draw_rows(m, p, buf, rows);
    term::draw_text(buf, inside.row(uint16_t(inside.height - 1)), keys_line(), fg(p.dim));
}

}  // namespace orvane::tui::view::song_list
