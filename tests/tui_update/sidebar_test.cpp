// The filter sidebar: focus, group and option movement, applying and clearing
// filters, and the hide toggle.

#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using model::BrowseFilters;
using model::StatusFilter;
namespace focus = model::focus;

// Option 0 in a facet group stands for no choice, so option k picks facet k - 1: country option 2
// is "AT". The last option a cursor can reach is thus 3 for countries, 2 for tags and 0 for
// codecs, whose list is empty on purpose.
catalog::Facets sample_facets() {
    return {{{"DE", 50}, {"AT", 20}, {"FR", 5}}, {{"rock", 30}, {"jazz", 2}}, {}};
}

// Builds a case's setup step. Groups count 0 status, 1 country, 2 tag, 3 codec, 4 bitrate. It sets
// just the facets and the focus, so callers can add filters of their own around it. The indexes
// are captured by value because the lambda runs after this call has returned.
auto at(size_t group, size_t option) {
    return [=](Model& m) {
        m.browse.facets = sample_facets();
        m.browse.focus = focus::Sidebar{group, option};
    };
}
// Comparing the whole Focus value checks the kind of focus along with both indexes, so a model
// that fell back to the list fails too.
auto expect_at(size_t group, size_t option) {
    return [=](const Model& m) {
        EXPECT_EQ(m.browse.focus, model::Focus(focus::Sidebar{group, option}));
    };
}

// The Search effect for `f` with an empty query text, without loading.
effect::Search search_with(const BrowseFilters& f) { return {f, f.to_query("")}; }

// Checks the filters after, that the edit was noted and loading stayed off.
auto expect_filters(BrowseFilters want) {
    // `want` is copied into the lambda since callers pass temporaries. Loading must stay off even
    // though these cases expect a Search effect; the hide toggle is the one that turns it on.
    return [want](const Model& m) {
        EXPECT_EQ(m.browse.filters, want);
        EXPECT_EQ(m.browse.last_edit, t0);
        EXPECT_FALSE(m.browse.loading);
    };
}

// Shorthand for expected filters. Codecs and the hide flag are not parameters, so cases that need
// them set the fields afterwards. A `{}` passed for `min` is an empty optional, meaning no bitrate
// limit, not a limit of 0.
BrowseFilters filters(std::vector<std::string> countries, std::vector<std::string> tags = {},
                      std::optional<uint32_t> min = std::nullopt,
                      StatusFilter status = StatusFilter::All) {
    BrowseFilters f;
    f.countries = std::move(countries);
    f.tags = std::move(tags);
    f.bitrate_min = min;
    f.status = status;
    return f;
}

// Every case expects an empty effect list: moving the focus or the cursor never searches. Groups
// wrap over five, so 4 goes to 0 and 0 back to 4, and each group move puts the option back to 0.
// Options don't wrap; they stop at 0 and at the group's last option.
TEST(UpdateSidebar, FocusAndMovement) {
    run_cases({
        {"list to sidebar starts at the top", nullptr, msg::ToggleFocus{}, expect_at(0, 0), {}},
        {"sidebar back to list",
         at(3, 1),
         msg::ToggleFocus{},
         [](const Model& m) { EXPECT_EQ(m.browse.focus, model::Focus(focus::List{})); },
         {}},
        {"next group resets the option", at(1, 2), msg::FilterNextGroup{}, expect_at(2, 0), {}},
        {"next group wraps", at(4, 1), msg::FilterNextGroup{}, expect_at(0, 0), {}},
        {"previous group wraps", at(0, 2), msg::FilterPrevGroup{}, expect_at(4, 0), {}},
        {"group moves need the sidebar",
         nullptr,
         msg::FilterNextGroup{},
         [](const Model& m) { EXPECT_EQ(m.browse.focus, model::Focus(focus::List{})); },
         {}},
        {"status options stop at 3", at(0, 3), msg::FilterDown{}, expect_at(0, 3), {}},
        {"bitrate options stop at 3", at(4, 2), msg::FilterDown{}, expect_at(4, 3), {}},
        {"country options stop at the facet count",
         at(1, 3),
         msg::FilterDown{},
         expect_at(1, 3),
         {}},
        {"tag option down", at(2, 1), msg::FilterDown{}, expect_at(2, 2), {}},
        {"empty codec facets keep option 0", at(3, 0), msg::FilterDown{}, expect_at(3, 0), {}},
        {"up stops at 0", at(1, 0), msg::FilterUp{}, expect_at(1, 0), {}},
        {"up", at(1, 2), msg::FilterUp{}, expect_at(1, 1), {}},
    });
}

// In the sidebar each activation gives one Search, even when the filters end up as they were. With
// the focus in the list there is neither a search nor a noted edit.
TEST(UpdateSidebar, ActivateAppliesTheOptionAndSearches) {
    // Starts from a given country selection with the cursor in group 1, to show that activating
    // toggles a value: one not yet selected is appended, one already there is removed and the
    // others keep their order.
    auto with_countries = [](std::vector<std::string> cs, size_t option) {
        return [cs, option](Model& m) {
            at(1, option)(m);
            m.browse.filters.countries = cs;
        };
    };
    // Country option 2 maps to facet index 1, "AT". From {"DE"} it gives {"DE", "AT"}; from {"DE",
    // "AT", "FR"} it gives {"DE", "FR"}. Order matters in these expectations because the lists are
    // compared as vectors.
    run_cases({
        {"activate in the list does nothing",
         nullptr,
         msg::FilterActivate{},
         [](const Model& m) { EXPECT_FALSE(m.browse.last_edit); },
         {}},
        {"status favorites",
         at(0, 1),
         msg::FilterActivate{},
         expect_filters(filters({}, {}, {}, StatusFilter::Favorites)),
         {search_with(filters({}, {}, {}, StatusFilter::Favorites))}},
        {"status option above 3 gives all",
         [](Model& m) {
             // Option 7 is set directly, as FilterDown stops at 3. Starting from Blocked shows
             // that the status is really put back to All and not merely left at its default.
             at(0, 7)(m);
             m.browse.filters.status = StatusFilter::Blocked;
         },
         msg::FilterActivate{},
         expect_filters(filters({})),
         {search_with(filters({}))}},
        {"country option adds its facet value",
         at(1, 2),
         msg::FilterActivate{},
         expect_filters(filters({"AT"})),
         {search_with(filters({"AT"}))}},
        {"a second country goes after the first, the query keeps the first",
         with_countries({"DE"}, 2),
         msg::FilterActivate{},
         expect_filters(filters({"DE", "AT"})),
         {search_with(filters({"DE", "AT"}))}},
        {"activating a selected country removes it",
         with_countries({"DE", "AT", "FR"}, 2),
         msg::FilterActivate{},
         expect_filters(filters({"DE", "FR"})),
         {search_with(filters({"DE", "FR"}))}},
        {"country option 0 clears and still searches",
         with_countries({"DE", "AT"}, 0),
         msg::FilterActivate{},
         expect_filters(filters({})),
         {search_with(filters({}))}},
        {"tag option",
         at(2, 1),
         msg::FilterActivate{},
         expect_filters(filters({}, {"rock"})),
         {search_with(filters({}, {"rock"}))}},
        {"an option past the facets changes nothing but searches",
         [](Model& m) {
             // The sample has two tags, so option 5 maps to no facet value. The tag "x" is in
             // place beforehand to show that such an option neither clears nor replaces the
             // selection.
             at(2, 5)(m);
             m.browse.filters.tags = {"x"};
         },
         msg::FilterActivate{},
         expect_filters(filters({}, {"x"})),
         {search_with(filters({}, {"x"}))}},
        {"bitrate 256",
         at(4, 2),
         msg::FilterActivate{},
         expect_filters(filters({}, {}, 256)),
         {search_with(filters({}, {}, 256))}},
        {"bitrate 320",
         at(4, 3),
         msg::FilterActivate{},
         expect_filters(filters({}, {}, 320)),
         {search_with(filters({}, {}, 320))}},
        {"bitrate any clears",
         [](Model& m) {
             // A limit must be set first, or the case would pass without option 0 doing anything.
             at(4, 0)(m);
             m.browse.filters.bitrate_min = 128;
         },
         msg::FilterActivate{},
         expect_filters(filters({})),
         {search_with(filters({}))}},
        {"the search carries the query text",
         [](Model& m) {
             // Bitrate options 1, 2 and 3 mean 128, 256 and 320. The text "rock" has to reach the
             // query, so this case spells out its effect instead of using search_with, which
             // assumes an empty text.
             at(4, 1)(m);
             m.browse.query = "rock";
         },
         msg::FilterActivate{},
         [](const Model& m) { EXPECT_EQ(m.browse.filters.bitrate_min, 128u); },
         {effect::Search{filters({}, {}, 128), filters({}, {}, 128).to_query("rock")}}},
    });
}

TEST(UpdateSidebar, ClearingAndHideToggle) {
    // Fills every kind of filter, so a clear that touches the wrong group, or more than one, shows
    // up in the comparison.
    auto full = [](size_t group) {
        return [group](Model& m) {
            at(group, 1)(m);
            m.browse.filters = filters({"DE"}, {"rock"}, 320, StatusFilter::Recent);
            m.browse.filters.codecs = {"MP3"};
            m.browse.filters.hide_unplayable = true;
        };
    };
    // Expected filters are the ones `full` sets with one change made. The two lists of values must
    // be kept the same, or each clearing case fails. `change` has to take its argument by
    // reference to have an effect.
    auto full_without = [](auto change) {
        BrowseFilters f = filters({"DE"}, {"rock"}, 320, StatusFilter::Recent);
        f.codecs = {"MP3"};
        f.hide_unplayable = true;
        change(f);
        return f;
    };
    BrowseFilters no_status = full_without([](BrowseFilters& f) { f.status = StatusFilter::All; });
    BrowseFilters no_country = full_without([](BrowseFilters& f) { f.countries.clear(); });
    BrowseFilters no_codec = full_without([](BrowseFilters& f) { f.codecs.clear(); });
    BrowseFilters no_bitrate = full_without([](BrowseFilters& f) { f.bitrate_min.reset(); });
    // Clearing all empties the five groups but leaves the hide flag, which is not one of them.
    BrowseFilters cleared;
    cleared.hide_unplayable = true;
    BrowseFilters untouched = full_without([](BrowseFilters&) {});
    run_cases({
        {"clear the status group",
         full(0),
         msg::FilterClearGroup{},
         expect_filters(no_status),
         {search_with(no_status)}},
        {"clear the country group",
         full(1),
         msg::FilterClearGroup{},
         expect_filters(no_country),
         {search_with(no_country)}},
        {"clear the codec group",
         full(3),
         msg::FilterClearGroup{},
         expect_filters(no_codec),
         {search_with(no_codec)}},
        {"clear the bitrate group",
         full(4),
         msg::FilterClearGroup{},
         expect_filters(no_bitrate),
         {search_with(no_bitrate)}},
        {"clear all keeps the hide flag",
         full(2),
         msg::FilterClearAll{},
         expect_filters(cleared),
         {search_with(cleared)}},
        {"clearing an empty group still searches",
         at(2, 0),
         msg::FilterClearGroup{},
         expect_filters(BrowseFilters{}),
         {search_with(BrowseFilters{})}},
        {"clear group in the list clears nothing but searches",
         [full](Model& m) {
             // This must follow full(1), which moves the focus into the sidebar. With the list
             // focused no group is current, so all filters stay, yet a Search is still expected.
             full(1)(m);
             m.browse.focus = focus::List{};
         },
         msg::FilterClearGroup{},
         expect_filters(untouched),
         {search_with(untouched)}},
        {"hide toggle searches at once and marks loading",
         [](Model& m) { m.browse.query = "  jazz "; },
         msg::ToggleHideUnplayable{},
         [](const Model& m) {
             // The reverse of what expect_filters checks: loading is on and no edit is noted.
             EXPECT_TRUE(m.browse.filters.hide_unplayable);
             EXPECT_TRUE(m.browse.loading);
             EXPECT_FALSE(m.browse.last_edit);
         },
         {[] {
             // The hide flag isn't a parameter of filters(), so the effect is built in a lambda
             // called on the spot. The text goes to to_query with its spaces, just as it stands in
             // the model, so the case doesn't depend on how to_query treats them.
             BrowseFilters f;
             f.hide_unplayable = true;
             return effect::Search{f, f.to_query("  jazz ")};
         }()}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
