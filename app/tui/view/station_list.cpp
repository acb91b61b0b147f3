#include "app/tui/view/station_list.hpp"

#include <algorithm>
#include <array>

#include "app/tui/view/draw.hpp"
#include "core/catalog/station.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::station_list {
namespace {

constexpr size_t name_width = 24;
constexpr size_t codec_width = 9;
constexpr std::array<std::string_view, 8> spinner_chars = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};

std::string_view sort_name(model::SortMode s) {
    switch (s) {
        case model::SortMode::Default: return "default";
        case model::SortMode::Name: return "name";
        case model::SortMode::Country: return "country";
        case model::SortMode::Bitrate: return "bitrate";
    }
    return "default";
}

// How one row state looks.
struct Look {
    std::string_view marker;
    term::Style marker_style;
    term::Style name_style;
    std::string_view tag;  // empty: none
    term::Style tag_style;
};

Look look_of(RowState state, const model::Model& m, const theme::Palette& p,
             const model::StationRow& row, bool sidebar_focus) {
    switch (state) {
        case RowState::Dead: return {"✗", fg(p.bad), fg(p.dim), "dead", fg(p.bad)};
        case RowState::Buffering: return {"⏳", fg(p.info), fg(p.info), "buffering…", fg(p.info)};
        case RowState::Live: return {m.glyphs.play, fg(p.accent, true), fg(p.accent, true), "live", fg(p.accent)};
        case RowState::Cursor:
        case RowState::Plain: break;
    }
    const bool unstable = catalog::codec_is_unstable(row.codec);
    Look look{m.glyphs.bullet, fg(p.dim), fg(p.fg), unstable ? "unstable" : "", fg(p.hot)};
    if (state == RowState::Cursor) {
        look.marker = m.glyphs.cursor;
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
    return pad_chars(text::display_text(row.codec) + " " + std::to_string(row.bitrate) + "k", codec_width);
}

// The empty-list message and its colour.
term::Span empty_message(const model::Model& m, const theme::Palette& p) {
    const model::BrowseState& b = m.browse;
    if (b.loading) return {std::string(spinner(m.tick_count)) + "  connecting…", fg(p.info, true)};
    // A search for everything that lists nothing: the cache is empty.
    const bool nothing_asked = b.filters.status == model::StatusFilter::All &&
                               !b.filters.to_query(b.query).has_criterion();
    if (nothing_asked && b.offline)
        return {"offline — the directory cannot be reached", fg(p.dim, true)};
    if (nothing_asked) return {"no stations yet: press / to search the directory", fg(p.info, true)};
    if (b.offline) return {"offline — nothing cached", fg(p.dim, true)};
    return {"no stations found", fg(p.dim, true)};
}

void draw_empty(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect inside) {
    term::Span msg = empty_message(m, p);
    term::Line line("   ", msg.style);
    line.spans.push_back(std::move(msg));
    term::draw_line(buf, inside.row(uint16_t(inside.height / 2)), line);
}

void draw_rows(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect inside,
               uint16_t box_height) {
    const model::BrowseState& b = m.browse;
    const size_t count = b.display_rows.size();
    const size_t offset = scroll_offset(count, b.selected, box_height);
    const size_t end = std::min(count, offset + inside.height);
    const bool sidebar_focus = b.sidebar() != nullptr;
    // Only the rows that fit in the box become lines.
    std::vector<term::Line> lines;
    lines.reserve(end - offset);
    for (size_t i = offset; i < end; ++i)
        lines.push_back(row_line(m, p, b.display_rows[i], i == b.selected, sidebar_focus, m.now_playing.uuid));
    std::optional<size_t> highlight;
    if (b.selected >= offset && b.selected < end) highlight = b.selected - offset;
    term::draw_list(buf, inside, lines, highlight, fg_bg(p.bg, p.accent, true));
}

}  // namespace

RowState row_state(const model::Model& m, const model::StationRow& row, bool is_cursor,
                   const std::optional<std::string>& playing_uuid) {
    if (row.hidden) return RowState::Dead;
    if (playing_uuid && *playing_uuid == row.uuid) {
        // A dropped stream connecting again is shown as one starting.
        if (std::holds_alternative<audio::status::Buffering>(m.status) ||
            std::holds_alternative<audio::status::Reconnecting>(m.status))
            return RowState::Buffering;
        if (std::holds_alternative<audio::status::Playing>(m.status)) return RowState::Live;
    }
    return is_cursor ? RowState::Cursor : RowState::Plain;
}

term::Line row_line(const model::Model& m, const theme::Palette& p, const model::StationRow& row,
                    bool is_cursor, bool sidebar_focus, const std::optional<std::string>& playing_uuid) {
    const Look look = look_of(row_state(m, row, is_cursor, playing_uuid), m, p, row, sidebar_focus);
    term::Line line;
    line.spans.reserve(12);
    line.add(std::string(look.marker) + " ", look.marker_style);
    line.add(std::string(row.favorite ? m.glyphs.star : " ") + " ", look.name_style);
    line.add(name_cell(row.name), look.name_style);
    line.add(" ");
    line.add(m.glyphs.country(row.country));
    line.add(" ");
    line.add(country_code_cell(row.country), fg(p.dim));
    line.add("  ");
    line.add(codec_cell(row), fg(p.dim));
    line.add(" ");
    line.add(tags_text(row.tags), fg(p.dim));
    if (!look.tag.empty()) {
        line.add("  ");
        line.add(std::string(look.tag), look.tag_style);
    }
    return line;
}

std::string title_text(const model::BrowseState& b) {
    if (b.search_active) return "SEARCH  ▌" + b.query + "_";
    std::string t = "SEARCH  " + b.query + "   " + std::to_string(b.display_rows.size()) +
                    " results · sort: " + std::string(sort_name(b.sort));
    if (b.filters.hide_unplayable) t += "  · playable only";
    if (b.offline) t += "  · offline cached";
    return t;
}

size_t scroll_offset(size_t count, size_t selected, uint16_t box_height) {
    const size_t visible = box_height >= 2 ? box_height - 2u : 0u;
    if (box_height < 3 || count <= visible) return 0;
    const size_t half = visible / 2;
    const size_t wanted = selected > half ? selected - half : 0;
    return std::min(count - visible, wanted);
}

std::string name_cell(std::string_view raw_name) {
    std::string name = text::display_text(raw_name);
    if (text::char_count(name) > name_width) return std::string(first_chars(name, name_width - 1)) + "…";
    return pad_chars(name, name_width);
}

std::string tags_text(std::string_view tags) {
    std::string out;
    size_t start = 0;
    while (start <= tags.size()) {
        size_t comma = tags.find(',', start);
        if (comma == std::string_view::npos) comma = tags.size();
        std::string piece = text::display_text(tags.substr(start, comma - start));
        if (!piece.empty()) {
            if (!out.empty()) out += " · ";
            out += piece;
        }
        start = comma + 1;
    }
    return out;
}

std::string_view spinner(uint64_t tick_count) { return spinner_chars[(tick_count / 2) % spinner_chars.size()]; }

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    const term::Rect inside = term::draw_box(buf, area, title_text(m.browse));
    if (inside.empty()) return;
    if (m.browse.display_rows.empty()) draw_empty(m, p, buf, inside);
    else draw_rows(m, p, buf, inside, area.height);
}

}  // namespace orvane::tui::view::station_list
