/*
 * Builds the filter groups from the browse state, draws them, and maps a line back to the option
 * drawn there. render and option_at both start from build_groups, so they agree on the options.
 * They agree on lines only while append_group and option_at count alike: a title, the options,
 * then one blank line per group. The group and option numbers are positions in these lists, and
 * the sidebar cursor uses the same ones.
 */
#include "app/tui/view/sidebar.hpp"

#include <algorithm>

#include "app/term/widgets.hpp"
#include "app/tui/view/draw.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::view::sidebar {

namespace focus = model::focus;

namespace {

using model::FilterGroup;
using model::StatusFilter;

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Returns a pointer into the filters, valid as long as they are, or null for a group that keeps no
// list of values.
const std::vector<std::string>* selected_list(const model::BrowseFilters& f, size_t group) {
    switch (FilterGroup(group)) {
        case FilterGroup::Country: return &f.countries;
        case FilterGroup::Tag: return &f.tags;
        case FilterGroup::Codec: return &f.codecs;
        default: return nullptr;
    }
}

std::vector<Option> status_options(const model::BrowseFilters& f) {
    return {{"all", f.status == StatusFilter::All},
            {"favorites", f.status == StatusFilter::Favorites},
            {"recent", f.status == StatusFilter::Recent},
            {"blocked", f.status == StatusFilter::Blocked}};
}

std::vector<Option> bitrate_options(const model::BrowseFilters& f) {
    // No minimum set means "any" is marked. An empty optional equals no number, so none of the
    // options below is marked then.
    std::vector<Option> out{{"any", !f.bitrate_min.has_value()}};
    for (uint32_t kbps : model::kBitrateOptions)
        out.push_back({"≥" + std::to_string(kbps) + " kbps", f.bitrate_min == kbps});
    return out;
}

std::string_view marker(size_t option, bool marked, bool multi_choice) {
    // Option 0 of a multi-choice group still gets a round mark, because "all" stands for an empty
    // selection and is not one more box to tick.
    if (option == 0 || !multi_choice) return marked ? "◉" : "○";
    return marked ? "[x]" : "[ ]";
}

void append_group(std::vector<term::Line>& lines, const Group& g, size_t index,
                  const focus::Sidebar* cursor, const theme::Palette& p) {
    // A null cursor means no title or option is highlighted.
    const bool cursor_group = cursor && cursor->group == index;
    lines.emplace_back(std::string(g.title), cursor_group ? fg(p.accent, true) : fg(p.dim));
    for (size_t i = 0; i < g.options.size(); ++i) {
        const Option& o = g.options[i];
        const bool on_cursor = cursor_group && cursor->option == i;
        lines.emplace_back(std::string(marker(i, o.marked, g.multi_choice)) + " " + o.label,
                           on_cursor ? fg(p.bright, true) : fg(p.fg));
    }
    lines.emplace_back();
}

}  // namespace

std::vector<Option> group_options(const model::BrowseFilters& filters, size_t group,
                                  const catalog::FacetList& entries) {
    static const std::vector<std::string> none;
    const std::vector<std::string>* selected = selected_list(filters, group);
    if (!selected) selected = &none;
    std::vector<Option> out;
    out.reserve(entries.size() + 1);
    out.push_back({"all", selected->empty()});
    // The raw value is compared with the selection; the display text goes into the label alone. A
    // selected value with no facet entry gets no line, and "all" stays unmarked as well.
    for (const auto& [value, count] : entries)
        out.push_back({text::display_text(value) + " (" + std::to_string(count) + ")",
                       contains(*selected, value)});
    return out;
}

std::vector<Group> build_groups(const model::BrowseState& b) {
    const model::BrowseFilters& f = b.filters;
    // The numbers 1 to 3 must match both the position in this list and the FilterGroup values that
    // selected_list switches on.
    return {
        {"STATUS", status_options(f), false},
        {"COUNTRY", group_options(f, 1, b.facets.countries), true},
        {"TAG", group_options(f, 2, b.facets.tags), true},
        {"CODEC", group_options(f, 3, b.facets.codecs), true},
        {"BITRATE", bitrate_options(f), false},
    };
}

std::optional<std::pair<size_t, size_t>> option_at(const model::BrowseState& browse, size_t line) {
    const std::vector<Group> groups = build_groups(browse);
    size_t first = 0;  // the group's title line
    for (size_t g = 0; g < groups.size(); ++g) {
        const size_t options = groups[g].options.size();
        if (line > first && line <= first + options) return std::pair{g, line - first - 1};
        first += options + 2;  // title, options, blank line
    }
    return std::nullopt;
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    const std::vector<Group> groups = build_groups(m.browse);
    const focus::Sidebar* cursor = m.browse.sidebar();
    std::vector<term::Line> lines;
    for (size_t i = 0; i < groups.size(); ++i) append_group(lines, groups[i], i, cursor, palette);
    const term::Rect inside = term::draw_box(buf, area, "FILTERS");
    term::draw_lines(buf, inside, lines);
}

}  // namespace orvane::tui::view::sidebar
