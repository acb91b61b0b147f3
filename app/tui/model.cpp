#include "app/tui/model.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/text/text.hpp"

namespace orvane::tui::model {

StationRow station_to_row(const catalog::Station& s, bool favorite, bool hidden) {
    return StationRow{s.stationuuid, s.name, s.url_resolved, s.countrycode, s.tags,
                      s.codec,       s.bitrate, favorite, hidden};
}

namespace {

std::vector<std::string>* group_list(BrowseFilters& f, FilterGroup group) {
    switch (group) {
    case FilterGroup::Country: return &f.countries;
    case FilterGroup::Tag: return &f.tags;
    case FilterGroup::Codec: return &f.codecs;
    case FilterGroup::Status:
    case FilterGroup::Bitrate: break;
    }
    return nullptr;
}

std::optional<std::string> first_of(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return values.front();
}

bool has_non_whitespace(std::string_view s) {
    for (size_t pos = 0; pos < s.size();)
        if (!text::is_whitespace(text::next_scalar(s, pos))) return true;
    return false;
}

// Row order for one sort mode. Keys are computed once per row (lower-casing is
// far too slow to repeat in every comparison of a 55k-row sort); the sort is
// stable so equal keys keep the delivered order.
std::vector<uint32_t> sorted_order(const std::vector<StationRow>& rows, SortMode sort) {
    std::vector<uint32_t> order(rows.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (sort == SortMode::Default) return order;

    std::vector<std::string> lower(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) lower[i] = text::to_lower(rows[i].name);

    auto by = [&](auto less) { std::stable_sort(order.begin(), order.end(), less); };
    switch (sort) {
    case SortMode::Name:
        by([&](uint32_t a, uint32_t b) { return lower[a] < lower[b]; });
        break;
    case SortMode::Country:
        by([&](uint32_t a, uint32_t b) {
            if (int c = rows[a].country.compare(rows[b].country); c != 0) return c < 0;
            return lower[a] < lower[b];
        });
        break;
    case SortMode::Bitrate:
        by([&](uint32_t a, uint32_t b) {
            if (rows[a].bitrate != rows[b].bitrate) return rows[a].bitrate > rows[b].bitrate;
            return lower[a] < lower[b];
        });
        break;
    case SortMode::Default: break;
    }
    return order;
}

}  // namespace

void BrowseFilters::toggle(FilterGroup group, std::string value) {
    std::vector<std::string>* list = group_list(*this, group);
    if (list == nullptr) return;
    auto found = std::find(list->begin(), list->end(), value);
    if (found != list->end())
        list->erase(found);
    else
        list->push_back(std::move(value));
}

catalog::SearchQuery BrowseFilters::to_query(const std::string& query) const {
    catalog::SearchQuery q;
    if (has_non_whitespace(query)) q.name = query;
    q.countrycode = first_of(countries);
    q.tag = first_of(tags);
    q.codec = first_of(codecs);
    q.bitrate_min = bitrate_min;
    return q;
}

void BrowseState::derive_rows() {
    std::vector<uint32_t> order = sorted_order(rows, sort);
    std::vector<StationRow> out;
    out.reserve(rows.size());
    for (uint32_t i : order) out.push_back(rows[i]);
    display_rows = std::move(out);
}

const StationRow* BrowseState::cursor_row() const {
    return selected < display_rows.size() ? &display_rows[selected] : nullptr;
}

Model::Model(theme::Theme theme_, theme::Tier tier_, theme::Glyphs glyphs_)
    : glyphs(glyphs_), keymap(), tier(tier_), theme(theme_) {}

namespace {

constexpr std::string_view status_names[] = {"all", "favorites", "recent", "blocked"};
constexpr std::string_view style_names[] = {"bars", "mirror", "dots", "wave"};

template <class Enum, size_t N>
Result<Enum> enum_from_name(std::string_view name, const std::string_view (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Enum>(i);
    std::string msg = "unknown variant `" + text::sanitize(name) + "`, expected one of ";
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) msg += ", ";
        msg += "`" + std::string(names[i]) + "`";
    }
    return Error(std::move(msg));
}

}  // namespace

std::string_view to_name(StatusFilter s) { return status_names[static_cast<size_t>(s) % 4]; }
std::string_view to_name(SpectrumStyle s) { return style_names[static_cast<size_t>(s) % 4]; }

Result<StatusFilter> status_filter_from_name(std::string_view name) {
    return enum_from_name<StatusFilter>(name, status_names);
}

Result<SpectrumStyle> spectrum_style_from_name(std::string_view name) {
    return enum_from_name<SpectrumStyle>(name, style_names);
}

}  // namespace orvane::tui::model
