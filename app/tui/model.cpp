#include "app/tui/model.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/text/text.hpp"

namespace orvane::tui::model {

StationRow station_to_row(const catalog::Station& s, bool favorite, bool hidden) {
    // A station whose address led nowhere else has only its first one.
    const std::string& url = s.url_resolved.empty() ? s.url : s.url_resolved;
    return StationRow{s.stationuuid, s.name,    url,      s.countrycode, s.tags,
                      s.codec,       s.bitrate, favorite, hidden,        s.own != 0};
}

namespace {

std::optional<std::string> first_of(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return values.front();
}

bool has_non_whitespace(std::string_view s) {
    for (size_t pos = 0; pos < s.size();)
        if (!text::is_whitespace(text::next_scalar(s, pos))) return true;
    return false;
}

// Dense rank of every row's lower-cased name: equal names share a rank and a
// smaller rank sorts first. Lower-casing is far too slow to repeat in every
// comparison of a 55k-row sort, so each name is lower-cased once here; the
// other orders then compare integers only.
std::vector<uint32_t> name_ranks(const std::vector<StationRow>& rows) {
    // All keys in one buffer: one allocation instead of one per name.
    std::string keys;
    std::vector<size_t> start(rows.size() + 1, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        keys += text::to_lower(rows[i].name);
        start[i + 1] = keys.size();
    }
    std::vector<std::pair<std::string_view, uint32_t>> by_name(rows.size());
    for (uint32_t i = 0; i < by_name.size(); ++i)
        by_name[i] = {std::string_view(keys).substr(start[i], start[i + 1] - start[i]), i};
    std::sort(by_name.begin(), by_name.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> rank(rows.size());
    uint32_t r = 0;
    for (size_t k = 0; k < by_name.size(); ++k) {
        if (k > 0 && by_name[k - 1].first != by_name[k].first) ++r;
        rank[by_name[k].second] = r;
    }
    return rank;
}

// Dense rank of every row's country code, compared byte-wise as stored.
// There are only a few hundred distinct codes: collect them in a hash map and
// sort just those.
std::vector<uint32_t> country_ranks(const std::vector<StationRow>& rows) {
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<uint32_t> id(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        id[i] = ids.try_emplace(rows[i].country, static_cast<uint32_t>(ids.size())).first->second;
    std::vector<std::pair<std::string_view, uint32_t>> distinct(ids.begin(), ids.end());
    std::sort(distinct.begin(), distinct.end());
    std::vector<uint32_t> rank_of_id(distinct.size());
    for (uint32_t r = 0; r < distinct.size(); ++r) rank_of_id[distinct[r].second] = r;
    for (uint32_t& v : id) v = rank_of_id[v];
    return id;
}

// Row order for one sort mode: each row gets one 64-bit key (primary key in
// the high half, name rank in the low half), and ties keep the delivered
// order because the row index breaks them.
std::vector<uint32_t> sorted_order(const std::vector<StationRow>& rows, SortMode sort) {
    std::vector<uint32_t> order(rows.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (sort == SortMode::Default || rows.empty()) return order;

    std::vector<uint32_t> name = name_ranks(rows);
    std::vector<uint32_t> primary(rows.size(), 0);
    if (sort == SortMode::Country) primary = country_ranks(rows);
    if (sort == SortMode::Bitrate)
        for (size_t i = 0; i < rows.size(); ++i) primary[i] = UINT32_MAX - rows[i].bitrate;

    std::vector<std::pair<uint64_t, uint32_t>> keyed(rows.size());
    for (uint32_t i = 0; i < keyed.size(); ++i)
        keyed[i] = {(static_cast<uint64_t>(primary[i]) << 32) | name[i], i};
    std::sort(keyed.begin(), keyed.end());  // (key, index) pairs are unique: a stable order
    for (size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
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
    if (display_is_permutation_of_rows()) {
        // Only the order changes (a new sort mode): move the display rows
        // instead of copying 55k rows' texts again.
        std::vector<uint32_t> position(rows.size());
        for (uint32_t k = 0; k < display_source_.rows.size(); ++k)
            position[display_source_.rows[k]] = k;
        for (uint32_t i : order) out.push_back(std::move(display_rows[position[i]]));
    } else {
        for (uint32_t i : order) out.push_back(rows[i]);
    }
    display_rows = std::move(out);
    display_source_.rows = std::move(order);
}

bool BrowseState::display_is_permutation_of_rows() const {
    const std::vector<uint32_t>& source = display_source_.rows;
    if (source.size() != rows.size() || display_rows.size() != rows.size()) return false;
    for (size_t k = 0; k < source.size(); ++k)
        if (!(display_rows[k] == rows[source[k]])) return false;
    return true;
}

const StationRow* BrowseState::cursor_row() const {
    return selected < display_rows.size() ? &display_rows[selected] : nullptr;
}

Model::Model(theme::Theme theme_, theme::Tier tier_, theme::Glyphs glyphs_)
    : glyphs(glyphs_), keymap(), tier(tier_), theme(theme_) {}

namespace {

template <class Enum, size_t N>
Result<Enum> enum_from_name(std::string_view name, const std::array<std::string_view, N>& names) {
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

std::string_view to_name(StatusFilter s) {
    return kStatusFilterNames[static_cast<size_t>(s) % kStatusFilterNames.size()];
}
std::string_view to_name(SpectrumStyle s) {
    return kSpectrumStyleNames[static_cast<size_t>(s) % kSpectrumStyleNames.size()];
}

Result<StatusFilter> status_filter_from_name(std::string_view name) {
    return enum_from_name<StatusFilter>(name, kStatusFilterNames);
}

Result<SpectrumStyle> spectrum_style_from_name(std::string_view name) {
    return enum_from_name<SpectrumStyle>(name, kSpectrumStyleNames);
}

}  // namespace orvane::tui::model
