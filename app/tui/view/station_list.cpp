/*
 * Draws the station list and supplies the scrolling and text cells that the song overlays share.
 * For a frame, window_of() picks the visible rows and their states, draw_rows() gets each row's
 * cleaned texts, and line_of() joins them with the look of the state. The render() with a Memo
 * first compares the frame's inputs with those of the last drawing and pastes the kept cells when
 * they are equal; otherwise it draws and records the new inputs. The other render() draws
 * everything anew and has no memory.
 */
#include "app/tui/view/station_list.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/tui/view/draw.hpp"
#include "core/catalog/station.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::station_list {
namespace {

constexpr size_t name_width = 24;
// Codec, a space, the bitrate and "k": "MP3 128k" is 8 characters and gets one blank.
constexpr size_t codec_width = 9;
constexpr std::array<std::string_view, 8> spinner_chars = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};

std::string_view sort_name(model::SortMode s) {
    switch (s) {
        case model::SortMode::Default: return "default";
        case model::SortMode::Name: return "name";
        case model::SortMode::Country: return "country";
        case model::SortMode::Bitrate: return "bitrate";
    }
    // Reached only by a value outside the enumerators.
    return "default";
}

// How one row state looks.
struct Look {
    // The views in a Look point at literals or at the model's glyphs; line_of() copies them into
    // strings while the model is still at hand.
    std::string_view marker;
    term::Style marker_style;
    term::Style name_style;
    std::string_view tag;  // empty: none
    term::Style tag_style;
};

// Dead, Buffering and Live return a fixed look at once, so the codec is not considered for them.
// Cursor and Plain leave the switch and share the look built below.
Look look_of(RowState state, const model::Model& m, const theme::Palette& p,
             const model::StationRow& row, bool sidebar_focus) {
    switch (state) {
        case RowState::Dead: return {"✗", fg(p.bad), fg(p.dim), "dead", fg(p.bad)};
        case RowState::Buffering: return {"⏳", fg(p.info), fg(p.info), "buffering…", fg(p.info)};
        case RowState::Live:
            return {m.glyphs.play, fg(p.accent, true), fg(p.accent, true), "live", fg(p.accent)};
        case RowState::Cursor:
        case RowState::Plain: break;
    }
    const bool unstable = catalog::codec_is_unstable(row.codec);
    Look look{m.glyphs.bullet, fg(p.dim), fg(p.fg), unstable ? "unstable" : "", fg(p.hot)};
    if (state == RowState::Cursor) {
        look.marker = m.glyphs.cursor;
        // While the sidebar has the focus, the cursor row's name keeps the plain text colour,
        // though its marker still shows where the cursor is.
        look.name_style = sidebar_focus ? fg(p.fg) : fg(p.bright, true);
    }
    return look;
}

std::string country_code_cell(std::string_view code) {
    std::string shown = text::display_text(code);
    if (shown.empty()) return "  ";
    return pad_chars(shown, 2);
}

std::string codec_cell(const model::StationRow& row) {
    return pad_chars(text::display_text(row.codec) + " " + std::to_string(row.bitrate) + "k",
                     codec_width);
}

// The empty-list message and its colour.
term::Span empty_message(const model::Model& m, const theme::Palette& p) {
    const model::BrowseState& b = m.browse;
    // Loading comes first, since an empty list means nothing before the answer is there. The
    // messages after it depend on whether the user asked for anything and whether the directory is
    // offline.
    if (b.loading) return {std::string(spinner(m.tick_count)) + "  connecting…", fg(p.info, true)};
    // A search for everything that lists nothing: the cache is empty.
    const bool nothing_asked = b.filters.status == model::StatusFilter::All &&
                               !b.filters.to_query(b.query).has_criterion();
    if (nothing_asked && b.offline)
        return {"offline — the directory cannot be reached", fg(p.dim, true)};
    if (nothing_asked)
        return {"no stations yet: press / to search the directory", fg(p.info, true)};
    if (b.offline) return {"offline — nothing cached", fg(p.dim, true)};
    return {"no stations found", fg(p.dim, true)};
}

void draw_empty(const model::Model& m, const theme::Palette& p, term::Buffer& buf,
                term::Rect inside) {
    term::Span msg = empty_message(m, p);
    term::Line line("   ", msg.style);
    line.spans.push_back(std::move(msg));
    term::draw_line(buf, inside.row(uint16_t(inside.height / 2)), line);
}

// Reads the name, country, codec, bitrate and tags of the row. A further field used here must also
// be compared in same_text_fields(), or draw_rows() would reuse an outdated text.
RowTexts texts_of(const theme::Glyphs& glyphs, const model::StationRow& row) {
    return {name_cell(row.name), glyphs.country(row.country), country_code_cell(row.country),
            codec_cell(row), tags_text(row.tags)};
}

// The fields RowTexts are made from (with the glyphs' emoji choice).
bool same_text_fields(const model::StationRow& a, const model::StationRow& b) {
    // Fields such as favorite and hidden are left out because they do not affect the texts:
    // line_of() and row_state() apply them on each drawing.
    return a.name == b.name && a.country == b.country && a.codec == b.codec &&
           a.bitrate == b.bitrate && a.tags == b.tags;
}

term::Line line_of(const model::Model& m, const theme::Palette& p, const model::StationRow& row,
                   RowState state, bool sidebar_focus, const RowTexts& t) {
    const Look look = look_of(state, m, p, row, sidebar_focus);
    term::Line line;
    line.spans.reserve(12);
    line.add(std::string(look.marker) + " ", look.marker_style);
    // A blank holds the star's place, so names line up whether or not the row is a favorite.
    line.add(std::string(row.favorite ? m.glyphs.star : " ") + " ", look.name_style);
    line.add(t.name, look.name_style);
    line.add(" ");
    line.add(t.flag);
    line.add(" ");
    line.add(t.country_code, fg(p.dim));
    line.add("  ");
    line.add(t.codec, fg(p.dim));
    line.add(" ");
    line.add(t.tags, fg(p.dim));
    if (!look.tag.empty()) {
        line.add("  ");
        line.add(std::string(look.tag), look.tag_style);
    }
    return line;
}

// Which rows show, and how: everything the rows' drawing reads besides the
// rows themselves.
struct Window {
    size_t offset = 0;
    size_t end = 0;
    std::optional<size_t> highlight;
    bool sidebar_focus = false;
    std::vector<RowState> states;
};

// visible_lines is the height inside the borders and box_height the height with them, since
// scroll_offset() takes off the borders itself. Both must describe the same box, or the selected
// row could fall outside the window.
Window window_of(const model::Model& m, uint16_t visible_lines, uint16_t box_height) {
    const model::BrowseState& b = m.browse;
    Window w;
    const size_t count = b.display_rows.size();
    w.offset = scroll_offset(count, b.selected, box_height);
    w.end = std::min(count, w.offset + visible_lines);
    w.sidebar_focus = b.sidebar() != nullptr;
    // The highlight is relative to the offset and stays unset when the selection lies outside the
    // rows, as in a list that became shorter than the selected index.
    if (b.selected >= w.offset && b.selected < w.end) w.highlight = b.selected - w.offset;
    w.states.reserve(w.end - w.offset);
    for (size_t i = w.offset; i < w.end; ++i)
        w.states.push_back(row_state(m, b.display_rows[i], i == b.selected, m.now_playing.uuid));
    return w;
}

// Draws the visible rows; their texts come from `memo` where the row's
// fields are the ones it kept them for, and go back into it.
void draw_rows(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect inside,
               const Window& w, Memo* memo) {
    const model::BrowseState& b = m.browse;
    std::vector<RowTexts> texts;
    texts.reserve(w.end - w.offset);
    for (size_t i = w.offset; i < w.end; ++i) {
        const model::StationRow& row = b.display_rows[i];
        // The same display row drawn last time sits at this index of the memo.
        const size_t kept = memo && i >= memo->offset ? i - memo->offset : SIZE_MAX;
        // With a memo offset of 10, row 12 is looked up at index 2, and a scroll to offset 11
        // still finds it there. An index without a kept row, including SIZE_MAX, fails the size
        // tests. The fields are compared because a new result may have put another station at the
        // same index.
        if (memo && kept < memo->rows.size() && kept < memo->texts.size() &&
            memo->glyphs.emoji == m.glyphs.emoji && same_text_fields(memo->rows[kept], row)) {
            // Moving leaves an emptied entry behind, which is harmless: an index is used once per
            // frame, and the whole vector is replaced at the end.
            texts.push_back(std::move(memo->texts[kept]));
        } else {
            texts.push_back(texts_of(m.glyphs, row));
        }
    }
    // Only the rows that fit in the box become lines.
    std::vector<term::Line> lines;
    lines.reserve(w.end - w.offset);
    for (size_t i = w.offset; i < w.end; ++i)
        lines.push_back(line_of(m, p, b.display_rows[i], w.states[i - w.offset], w.sidebar_focus,
                                texts[i - w.offset]));
    term::draw_list(buf, inside, lines, w.highlight, fg_bg(p.bg, p.accent, true));
    // From here until render() stores the new offset and rows, the memo's texts belong to the new
    // window and its rows to the old one.
    if (memo) memo->texts = std::move(texts);
}

bool memo_matches(const Memo& memo, const model::Model& m, const theme::Palette& p,
                  const term::Buffer& buf, term::Rect area, const std::string& title,
                  const Window& w) {
    // The cells kept fill the part of the area inside this buffer.
    if (memo.cells.size() != size_t(area.intersection(buf.area()).area())) return false;
    // Whatever the drawing reads must be compared here or in the row comparison below; a new input
    // to line_of() that is missed would leave old cells on the screen.
    if (!memo.drawn || !(memo.area == area) || !(memo.palette == p) || !(memo.glyphs == m.glyphs) ||
        memo.title != title || memo.offset != w.offset || memo.highlight != w.highlight ||
        memo.sidebar_focus != w.sidebar_focus || memo.states != w.states)
        return false;
    // states has one entry per visible row, so the counts already match.
    return std::equal(memo.rows.begin(), memo.rows.end(),
                      m.browse.display_rows.begin() + ptrdiff_t(w.offset));
}

}  // namespace

RowState row_state(const model::Model& m, const model::StationRow& row, bool is_cursor,
                   const std::optional<std::string>& playing_uuid) {
    // Hidden wins over the rest, so a hidden station is shown as dead even while it plays.
    if (row.hidden) return RowState::Dead;
    if (playing_uuid && *playing_uuid == row.uuid) {
        // A dropped stream connecting again is shown as one starting.
        if (std::holds_alternative<audio::status::Buffering>(m.status) ||
            std::holds_alternative<audio::status::Reconnecting>(m.status))
            return RowState::Buffering;
        // With another status, the station in now_playing falls through and looks like an ordinary
        // row.
        if (std::holds_alternative<audio::status::Playing>(m.status)) return RowState::Live;
    }
    return is_cursor ? RowState::Cursor : RowState::Plain;
}

term::Line row_line(const model::Model& m, const theme::Palette& p, const model::StationRow& row,
                    bool is_cursor, bool sidebar_focus,
                    const std::optional<std::string>& playing_uuid) {
    // Makes the texts afresh, as there is no memo here; draw_rows() calls line_of() directly to
    // pass kept ones.
    return line_of(m, p, row, row_state(m, row, is_cursor, playing_uuid), sidebar_focus,
                   texts_of(m.glyphs, row));
}

std::string title_text(const model::BrowseState& b) {
    // While the user types, the title is just the query between its marks; the count and the modes
    // return when the search line is left.
    if (b.search_active) return "SEARCH  ▌" + b.query + "_";
    std::string t = "SEARCH  " + b.query + "   " + std::to_string(b.display_rows.size()) +
                    " results · sort: " + std::string(sort_name(b.sort));
    if (b.filters.hide_unplayable) t += "  · playable only";
    if (b.offline) t += "  · offline cached";
    return t;
}

size_t scroll_offset(size_t count, size_t selected, uint16_t box_height) {
    // The two border lines are taken off first. A box of fewer than 2 lines counts as 0 visible
    // rows, which avoids an unsigned wrap and gives offset 0.
    return scroll_offset_rows(count, selected, box_height >= 2 ? box_height - 2u : 0u);
}

size_t scroll_offset_rows(size_t count, size_t selected, size_t visible) {
    if (visible == 0 || count <= visible) return 0;
    const size_t half = visible / 2;
    const size_t wanted = selected > half ? selected - half : 0;
    // Centres the selection until an end of the list is reached. With 100 rows and 20 visible,
    // selected 50 gives 40, selected 5 gives 0, and selected 95 wants 85 but is held at 80 so that
    // the last page stays full.
    return std::min(count - visible, wanted);
}

std::string name_cell(std::string_view raw_name) {
    std::string name = text::display_text(raw_name);
    // A name of 30 characters becomes its first 23 and the ellipsis, 24 in all; one of exactly 24
    // is kept whole.
    if (text::char_count(name) > name_width)
        return std::string(first_chars(name, name_width - 1)) + "…";
    return pad_chars(name, name_width);
}

std::string tags_text(std::string_view tags) {
    std::string out;
    size_t start = 0;
    // The test includes start == size, where substr() still gives a valid empty piece, as after a
    // trailing comma. The step past the last piece makes start size + 1 and ends the loop.
    while (start <= tags.size()) {
        size_t comma = tags.find(',', start);
        if (comma == std::string_view::npos) comma = tags.size();
        std::string piece = text::display_text(tags.substr(start, comma - start));
        // Tested after the cleaning and before the separator is added, so "rock,,jazz" becomes
        // "rock · jazz".
        if (!piece.empty()) {
            if (!out.empty()) out += " · ";
            out += piece;
        }
        start = comma + 1;
    }
    return out;
}

std::string_view spinner(uint64_t tick_count) {
    // Ticks 0 and 1 show the first character, 2 and 3 the second; the eight characters take 16
    // ticks to come round.
    return spinner_chars[(tick_count / 2) % spinner_chars.size()];
}

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    const term::Rect inside = term::draw_box(buf, area, title_text(m.browse));
    if (inside.empty()) return;
    if (m.browse.display_rows.empty())
        draw_empty(m, p, buf, inside);
    else
        draw_rows(m, p, buf, inside, window_of(m, inside.height, area.height), nullptr);
}

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area,
            Memo& memo) {
    // Taken from the area and not from draw_box(), because the window has to be known and compared
    // before anything is drawn.
    const term::Rect inside = area.inner();
    // The empty list (its spinner turns with the ticks) and a box with no
    // inside are quick to draw and not kept.
    if (inside.empty() || m.browse.display_rows.empty()) {
        // Marks just the cells as outdated, so the next list with rows is drawn in full. The kept
        // rows and texts still belong together and can be reused then.
        memo.drawn = false;
        term::clear(buf, area);
        term::paint(buf, area, fg_bg(p.fg, p.bg));
        render(m, p, buf, area);
        return;
    }
    std::string title = title_text(m.browse);
    // Worked out on every frame, even when the cells are reused, because a change of status or
    // playing station shows up only in the row states.
    Window w = window_of(m, inside.height, area.height);
    if (memo_matches(memo, m, p, buf, area, title, w)) {
        buf.paste(area, memo.cells);
        return;
    }
    // Drawn over a known background, so the cells kept depend on the
    // inputs compared above only.
    term::clear(buf, area);
    term::paint(buf, area, fg_bg(p.fg, p.bg));
    term::draw_box(buf, area, title);
    // Must run before the memo's offset, glyphs and rows are overwritten below: it compares the
    // new rows with those of the last drawing to find reusable texts.
    draw_rows(m, p, buf, inside, w, &memo);
    memo.drawn = true;
    memo.area = area;
    memo.palette = p;
    memo.glyphs = m.glyphs;
    memo.title = std::move(title);
    memo.offset = w.offset;
    memo.highlight = w.highlight;
    memo.sidebar_focus = w.sidebar_focus;
    // Copies the visible rows, so later changes to the model's list show up as differences in
    // memo_matches().
    memo.rows.assign(m.browse.display_rows.begin() + ptrdiff_t(w.offset),
                     m.browse.display_rows.begin() + ptrdiff_t(w.end));
    memo.states = std::move(w.states);
    // Comes last, when box and rows are both in the buffer, so the copy holds the finished
    // picture.
    buf.copy_to(area, memo.cells);
}

}  // namespace orvane::tui::view::station_list
