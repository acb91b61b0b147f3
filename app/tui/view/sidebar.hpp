#pragma once
// The filter sidebar: the five filter groups with every option, the options
// in effect marked, and the sidebar cursor.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"
#include "core/catalog/facets.hpp"

namespace orvane::tui::view::sidebar {

struct Option {
    std::string label;
    bool marked = false;
    bool operator==(const Option&) const = default;
};

struct Group {
    std::string_view title;
    std::vector<Option> options;
    bool multi_choice = false;
};

// The options of the Country (1), Tag (2) or Codec (3) group: "all", then one
// option per facet entry labelled "value (count)". Any other group index
// gives just "all".
std::vector<Option> group_options(const model::BrowseFilters& filters, size_t group,
                                  const catalog::FacetList& entries);

// The five groups in display order.
std::vector<Group> build_groups(const model::BrowseState& browse);

// The (group, option) drawn on line `line` of the sidebar's inside (0 is
// the first line under the border), or nothing for a group title, a blank
// line or past the end.
std::optional<std::pair<size_t, size_t>> option_at(const model::BrowseState& browse, size_t line);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::sidebar
