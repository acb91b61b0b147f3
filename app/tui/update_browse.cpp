// The station list: its cursor and sort, the search line, the worker's
// replies, the filter sidebar and the marks on a row.

#include <algorithm>
#include <optional>

#include "app/tui/update_areas.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::update::rules {
namespace {

using model::FilterGroup;

constexpr size_t kPageSize = model::kPageRows;
constexpr auto kDoubleClick = std::chrono::milliseconds(400);

// Options of the focused sidebar group above option 0 (the last valid index).
size_t last_option(const Model& m, size_t group) {
    // A facet list of 5 values gives 5, since option 0 comes before them and the values take
    // options 1 to 5. A group without a facet list gets a fixed last index of 3.
    const catalog::FacetList* list =
        model::group_list(m.browse.facets, static_cast<FilterGroup>(group));
    return list != nullptr ? list->size() : 3;
}

// Applies option `o` of sidebar group `group`.
void activate_option(Model& m, FilterGroup group, size_t o) {
    // Option 0 clears the group outside Status, so the branches after it can use o - 1 as an index
    // without going below zero.
    model::BrowseFilters& f = m.browse.filters;
    if (group == FilterGroup::Status) {
        // For Status the option number is itself the enum value; a number past the names falls
        // back to All.
        f.status = o < model::kStatusFilterNames.size() ? static_cast<model::StatusFilter>(o)
                                                        : model::StatusFilter::All;
    } else if (o == 0) {
        clear_group(f, group);
    } else if (group == FilterGroup::Bitrate) {
        // Options count from 1 here and the array from 0: option 1 sets kBitrateOptions[0], and an
        // option equal to the array's size is the last valid one. Anything higher changes nothing.
        if (o <= std::size(model::kBitrateOptions)) f.bitrate_min = model::kBitrateOptions[o - 1];
    } else if (const catalog::FacetList* list = model::group_list(m.browse.facets, group);
               list != nullptr && o - 1 < list->size()) {
        f.toggle(group, (*list)[o - 1].first);
    }
}

}  // namespace

Effects BrowseRules::operator()(msg::SelectNext) {
    size_t n = rows().size();
    // Wraps around: with 10 rows, row 9 is followed by row 0. The check on n also keeps an empty
    // list from a modulo by zero.
    if (n > 0) m_.browse.selected = (m_.browse.selected + 1) % n;
    return {};
}
Effects BrowseRules::operator()(msg::SelectPrev) {
    size_t n = rows().size();
    size_t& sel = m_.browse.selected;
    if (n > 0) sel = sel == 0 ? n - 1 : sel - 1;
    return {};
}
Effects BrowseRules::operator()(msg::PageDown) {
    size_t n = rows().size();
    // Unlike SelectNext, paging stops at the last row. The check comes first because n - 1 would
    // wrap to a huge value on an empty list.
    if (n > 0) m_.browse.selected = std::min(n - 1, m_.browse.selected + kPageSize);
    return {};
}
Effects BrowseRules::operator()(msg::PageUp) {
    size_t& sel = m_.browse.selected;
    // Compared before subtracting, since the index is unsigned and would wrap below zero.
    sel = sel > kPageSize ? sel - kPageSize : 0;
    return {};
}
Effects BrowseRules::operator()(msg::CycleSort) {
    m_.browse.sort = model::next(m_.browse.sort);
    // The displayed rows must be derived again under the new sort before an index into them means
    // anything; the cursor then goes to the top.
    m_.browse.derive_rows();
    m_.browse.selected = 0;
    return {};
}

// A click selects a row; a click on the selected row plays it. The second
// click of a double click on a row the first one started does nothing.
Effects BrowseRules::operator()(msg::ClickRow c) {
    if (c.row >= rows().size()) return {};
    std::optional<model::RowClick>& last = m_.last_click;
    // Only a click that started playback sets `played`, so the click that merely selected a row
    // never blocks the one that plays it. With row 4 not selected, a click at 0 ms selects it, one
    // at 200 ms plays it and one at 300 ms is swallowed.
    if (last && last->row == c.row && last->played && c.at - last->at < kDoubleClick) {
        // The time moves on with each swallowed click, so a run of fast clicks stays swallowed
        // until a gap reaches 400 ms.
        last->at = c.at;
        return {};
    }
    if (c.row != m_.browse.selected) {
        m_.browse.selected = c.row;
        last = model::RowClick{c.row, c.at, false};
        return {};
    }
    last = model::RowClick{c.row, c.at, true};
    // A station chosen by hand gets a fresh allowance of automatic advances, which
    // PlaybackRules::on_failure counts.
    m_.retry_count = 0;
    return play_row(m_, rows()[c.row]);
}
Effects BrowseRules::operator()(msg::ScrollList s) {
    size_t n = rows().size();
    if (n == 0) return {};
    // Signed arithmetic lets an upward scroll go below zero before the clamp: row 2 scrolled by -5
    // gives -3 and ends at row 0.
    long long next = static_cast<long long>(m_.browse.selected) + s.rows;
    m_.browse.selected =
        static_cast<size_t>(std::clamp<long long>(next, 0, static_cast<long long>(n - 1)));
    return {};
}

Effects BrowseRules::operator()(msg::SearchStart) {
    // Until this is set, edit_query drops typed, pasted and erased text alike. The query itself is
    // left as it was.
    m_.browse.search_active = true;
    return {};
}
Effects BrowseRules::operator()(msg::SearchInput in) {
    return edit_query([&](std::string& q) { text::append_utf8(q, in.ch); });
}
Effects BrowseRules::operator()(msg::Paste p) {
    // An open station form takes the paste, with a limit on the field's length; otherwise it goes
    // to the query, if the search line is active.
    if (m_.overlay == model::Overlay::StationForm)
        return edit_field(m_, [&](std::string& f) {
            append_pasted(f, p.text, model::StationForm::kMaxFieldChars);
        });
    return edit_query([&](std::string& q) { append_pasted(q, p.text); });
}
Effects BrowseRules::operator()(msg::SearchBackspace) { return edit_query(pop_scalar); }
Effects BrowseRules::operator()(msg::SearchClear) {
    return edit_query([](std::string& q) { q.clear(); });
}
Effects BrowseRules::operator()(msg::SearchSubmit) {
    m_.browse.search_active = false;
    return {emit_search(m_)};
}

Effects BrowseRules::operator()(msg::SearchResults r) {
    model::BrowseState& b = m_.browse;
    // The station to keep the cursor on is noted before the rows are replaced: the one last
    // started, else the one under the cursor. It is held as a copy of the id, because the row it
    // came from belongs to the old list.
    std::optional<std::string> key = m_.now_playing.uuid;
    if (!key)
        if (const StationRow* row = b.cursor_row()) key = row->uuid;
    b.rows = std::move(r.rows);
    b.derive_rows();
    // Row 0 is the fallback when the noted station is not in the new results.
    b.selected = 0;
    if (key) {
        auto it = std::find_if(b.display_rows.begin(), b.display_rows.end(),
                               [&](const StationRow& row) { return row.uuid == *key; });
        if (it != b.display_rows.end())
            b.selected = static_cast<size_t>(it - b.display_rows.begin());
    }
    b.loading = false;
    return {};
}
Effects BrowseRules::operator()(msg::SearchFailed) {
    // The rows of the previous search stay on screen.
    m_.browse.loading = false;
    return {};
}
Effects BrowseRules::operator()(msg::OfflineMode o) {
    m_.browse.offline = o.offline;
    return {};
}
Effects BrowseRules::operator()(msg::FacetsLoaded f) {
    m_.browse.facets = std::move(f.facets);
    m_.browse.facets_loading = false;
    return {};
}

Effects BrowseRules::operator()(msg::ToggleFocus) {
    // Focus holds the sidebar's position, so going to the list drops it and coming back starts
    // from a default Sidebar value.
    if (m_.browse.sidebar())
        m_.browse.focus = model::focus::List{};
    else
        m_.browse.focus = model::focus::Sidebar{};
    return {};
}
Effects BrowseRules::operator()(msg::FilterNextGroup) { return move_group(true); }
Effects BrowseRules::operator()(msg::FilterPrevGroup) { return move_group(false); }
Effects BrowseRules::operator()(msg::FilterDown) {
    if (model::focus::Sidebar* s = m_.browse.sidebar())
        s->option = std::min(s->option + 1, last_option(m_, s->group));
    return {};
}
Effects BrowseRules::operator()(msg::FilterUp) {
    if (model::focus::Sidebar* s = m_.browse.sidebar())
        if (s->option > 0) --s->option;
    return {};
}
Effects BrowseRules::operator()(msg::FilterActivate) {
    // A null pointer means the list has the focus; the filter keys then do nothing.
    const model::focus::Sidebar* s = m_.browse.sidebar();
    if (s == nullptr) return {};
    activate_option(m_, static_cast<FilterGroup>(s->group % model::kFilterGroupCount), s->option);
    return filters_edited();
}
Effects BrowseRules::operator()(msg::FilterClearGroup) { return filter_clear(m_, false, clock_()); }
Effects BrowseRules::operator()(msg::FilterClearAll) { return filter_clear(m_, true, clock_()); }
Effects BrowseRules::operator()(msg::FilterPick p) {
    model::focus::Sidebar* s = m_.browse.sidebar();
    if (s == nullptr || p.group >= model::kFilterGroupCount) return {};
    s->group = p.group;
    // Clamped before it is applied: a pick of option 9 in a group that ends at 5 acts on option 5.
    // A bad group number, in contrast, is refused above.
    s->option = std::min(p.option, last_option(m_, p.group));
    activate_option(m_, static_cast<FilterGroup>(s->group), s->option);
    return filters_edited();
}
Effects BrowseRules::operator()(msg::ToggleHideUnplayable) {
    m_.browse.filters.hide_unplayable = !m_.browse.filters.hide_unplayable;
    return {emit_search(m_)};
}

Effects BrowseRules::operator()(msg::ToggleFavorite) {
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    // Copied out first, because change_row works on the state that owns this row and the effect
    // needs the id afterwards.
    std::string uuid = row->uuid;
    change_row(m_.browse, uuid, [](StationRow& r) { r.favorite = !r.favorite; });
    return {effect::ToggleFavorite{std::move(uuid)}, effect::SaveLists{}};
}
Effects BrowseRules::operator()(msg::Blacklist) {
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    std::string uuid = row->uuid;
    // A hidden row is passed over by Shuffle, by the next and previous commands and by the advance
    // after a failure.
    change_row(m_.browse, uuid, [](StationRow& r) { r.hidden = true; });
    return {effect::Blacklist{std::move(uuid)}, effect::SaveLists{}};
}

// The common path of every query edit. It sends no search itself: it stamps last_edit, and
// PlaybackRules' Tick sends one when kDebounce has passed since that time. Each further edit
// restarts the wait.
template <class F>
Effects BrowseRules::edit_query(F edit) {
    if (!m_.browse.search_active) return {};
    edit(m_.browse.query);
    m_.browse.last_edit = clock_();
    return {};
}

Effects BrowseRules::move_group(bool forward) {
    if (model::focus::Sidebar* s = m_.browse.sidebar()) {
        s->group = step(s->group, forward, model::kFilterGroupCount);
        // Groups differ in their number of options, so the old option index could be out of range
        // in the new group.
        s->option = 0;
    }
    return {};
}

// A filter changed: search at once (without the loading mark) and once more
// after the debounce.
Effects BrowseRules::filters_edited() {
    // This stamp is what makes a later Tick send the second search; the one returned below goes
    // out now.
    m_.browse.last_edit = clock_();
    return {search_effect(m_)};
}

}  // namespace orvane::tui::update::rules
