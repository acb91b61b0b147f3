// The model's own operations: derive_rows (on real station names), the filter
// toggle, the search query and the configuration names.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>

#include "app/tui/model.hpp"
#include "core/text/text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::tui::model {
namespace {

using catalog::SearchQuery;

StationRow named(std::string uuid, std::string name, std::string country = "",
                 uint32_t bitrate = 0) {
    StationRow r;
    r.uuid = std::move(uuid);
    r.name = std::move(name);
    r.country = std::move(country);
    r.bitrate = bitrate;
    return r;
}

// The 331 stations of the fixture, as rows, in delivery order.
std::vector<StationRow> sample_rows() {
    auto json = nlohmann::json::parse(testing::fixture("stations/sample.json"));
    std::vector<StationRow> rows;
    for (const auto& s : json)
        rows.push_back(named(s.at("stationuuid"), s.at("name"), s.at("countrycode"),
                             s.at("bitrate").get<uint32_t>()));
    return rows;
}

std::vector<std::string> uuids(const std::vector<StationRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.uuid);
    return out;
}

// A new BrowseState has no display rows to reuse, so each table case is a sort from scratch.
std::vector<std::string> sorted_as(std::vector<StationRow> rows, SortMode mode) {
    BrowseState b;
    b.rows = std::move(rows);
    b.sort = mode;
    b.derive_rows();
    return uuids(b.display_rows);
}

TEST(DeriveRows, SmallTables) {
    struct Case {
        const char* name;
        SortMode mode;
        std::vector<StationRow> rows;
        std::vector<std::string> want;
    };
    // The uuids number the delivery order, so `want` reads as a permutation. Lower-casing comes
    // first and bytes decide after it: "zz" starts with 7A and precedes "öl" with C3, which in
    // turn precedes "ölfeld" as its prefix. Countries are compared as they are, so the empty one
    // comes first, then AT, DE and de.
    const std::vector<Case> cases = {
        {"default keeps delivery order",
         SortMode::Default,
         {named("1", "b"), named("2", "a"), named("3", "c")},
         {"1", "2", "3"}},
        {"name ignores case and keeps ties in delivery order",
         SortMode::Name,
         {named("1", "abc"), named("2", "Zed"), named("3", "ABC"), named("4", "aBc")},
         {"1", "3", "4", "2"}},
        {"name lower-cases beyond ASCII",
         SortMode::Name,
         {named("1", "Ölfeld"), named("2", "öl"), named("3", "ÖL"), named("4", "Zz")},
         {"4", "2", "3", "1"}},
        {"name compares bytes after lower-casing",
         SortMode::Name,
         {named("1", "Гора"), named("2", "éclair"), named("3", "Zebra"), named("4", "ГОРА")},
         {"3", "2", "1", "4"}},
        {"country is case-sensitive, upper case first",
         SortMode::Country,
         {named("1", "x", "de"), named("2", "x", "DE"), named("3", "x", "AT"), named("4", "x", "")},
         {"4", "3", "2", "1"}},
        {"country ties by lower-cased name",
         SortMode::Country,
         {named("1", "b", "DE"), named("2", "A", "DE"), named("3", "a", "DE")},
         {"2", "3", "1"}},
        {"bitrate descending, ties by name",
         SortMode::Bitrate,
         {named("1", "b", "", 128), named("2", "c", "", 320), named("3", "A", "", 128),
          named("4", "z", "", 0)},
         {"2", "3", "1", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorted_as(c.rows, c.mode), c.want);
    }
    for (SortMode mode : {SortMode::Default, SortMode::Name, SortMode::Country, SortMode::Bitrate})
        EXPECT_TRUE(sorted_as({}, mode).empty());
}

TEST(DeriveRows, LeavesRowsAndCursorAlone) {
    BrowseState b;
    b.rows = {named("1", "b"), named("2", "a")};
    b.selected = 1;
    b.sort = SortMode::Name;
    b.derive_rows();
    EXPECT_EQ(uuids(b.rows), (std::vector<std::string>{"1", "2"}));
    // The cursor is an index, so after a sort it can stand on another station. Callers that want
    // it reset do so themselves, as CycleSort does.
    EXPECT_EQ(b.selected, 1u);
    b.rows[0].name = "changed";  // deep copy: the display list keeps its own text
    // Sorted by name, "b" has moved to display index 1.
    EXPECT_EQ(b.display_rows[1].name, "b");
}

TEST(DeriveRows, ResortingAlwaysFollowsRows) {
    // Re-sorting may reuse the display rows; whatever happened to the lists in
    // between, the result must be exactly a fresh sort of `rows`.
    auto fresh = [](const BrowseState& b) {
        // A state without display rows cannot reuse anything, which makes its result the reference
        // for the reused list.
        BrowseState f;
        f.rows = b.rows;
        f.sort = b.sort;
        f.derive_rows();
        return f.display_rows;
    };
    struct Step {
        const char* name;
        std::function<void(BrowseState&)> change;
    };
    const std::vector<Step> steps = {
        {"sort only", [](BrowseState&) {}},
        {"flag changed in both lists",
         [](BrowseState& b) {
             // The flag is set in both lists by uuid, because the same station has different
             // indexes in them.
             b.rows[1].favorite = true;
             for (auto& r : b.display_rows)
                 if (r.uuid == b.rows[1].uuid) r.favorite = true;
         }},
        {"flag changed in rows only", [](BrowseState& b) { b.rows[2].hidden = true; }},
        {"rows replaced by as many others",
         [](BrowseState& b) {
             // The count and the uuids stay the same while the names change, so neither is enough
             // to decide that the display rows can be reused.
             for (auto& r : b.rows) r.name += "x";
         }},
        {"rows shortened", [](BrowseState& b) { b.rows.pop_back(); }},
        {"display list emptied", [](BrowseState& b) { b.display_rows.clear(); }},
    };
    BrowseState b;
    b.rows = sample_rows();
    b.derive_rows();
    // One state goes through all steps, so each sort starts from the display order the previous
    // one left. The change is applied again for each of the four modes, so "rows shortened" takes
    // away four rows in total.
    for (const Step& step : steps) {
        for (SortMode mode :
             {SortMode::Name, SortMode::Country, SortMode::Bitrate, SortMode::Default}) {
            SCOPED_TRACE(std::string(step.name) + " / " + std::to_string(static_cast<int>(mode)));
            step.change(b);
            b.sort = mode;
            b.derive_rows();
            ASSERT_EQ(b.display_rows, fresh(b));
        }
    }
}

// Checks one sort of real rows: a permutation, ordered by `less` on the keys,
// and equal keys in delivery order (stability).
template <class Less>
void expect_stable_sort(const std::vector<StationRow>& rows, SortMode mode, Less less) {
    SCOPED_TRACE(static_cast<int>(mode));
    BrowseState b;
    b.rows = rows;
    b.sort = mode;
    b.derive_rows();
    ASSERT_EQ(b.display_rows.size(), rows.size());
    std::vector<size_t> index;  // delivery index of each display row
    for (const auto& r : b.display_rows) {
        // The search compares whole rows and returns the first match. The rows must therefore be
        // distinct: two equal ones would both get the first one's index, and the permutation check
        // would fail.
        auto it = std::find(rows.begin(), rows.end(), r);
        ASSERT_NE(it, rows.end());
        index.push_back(static_cast<size_t>(it - rows.begin()));
    }
    std::vector<size_t> seen = index;
    std::sort(seen.begin(), seen.end());
    std::vector<size_t> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    // Sorted, the indexes must be exactly 0 to n - 1, which rules out lost and doubled rows.
    EXPECT_EQ(seen, all);
    // Neighbours are enough, because both the order and the rising index within a run of equal
    // keys carry over from pair to pair.
    for (size_t i = 1; i < index.size(); ++i) {
        const StationRow& a = rows[index[i - 1]];
        const StationRow& c = rows[index[i]];
        // Only a pair in the wrong order fails here; equal keys pass and go on to the tie check.
        ASSERT_FALSE(less(c, a)) << "out of order: " << a.name << " / " << c.name;
        // Neither row is less than the other, so their keys are equal and the delivery index has
        // to rise.
        if (!less(a, c)) {
            ASSERT_LT(index[i - 1], index[i]) << "tie reordered: " << a.name;
        }
    }
}

TEST(DeriveRows, RealStationNames) {
    std::vector<StationRow> rows = sample_rows();
    ASSERT_EQ(rows.size(), 331u);
    // Upper-case twins of real names, delivered before and after them, must
    // sit next to their twin in delivery order under a Unicode-aware sort.
    rows.insert(rows.begin(), named("twin-0", "ΖΗΜΙΆ 96.5", "GR", 128));
    rows.push_back(named("twin-1", "ГОРА", "RU", 128));
    rows.push_back(named("twin-2", "RÁDIO GAÚCHA", "BR", 64));

    // The comparators below spell out the expected keys: the lower-cased name breaks ties of
    // country and of bitrate, and the bitrate runs downwards.
    auto lower = [](const StationRow& r) { return text::to_lower(r.name); };
    expect_stable_sort(rows, SortMode::Name, [&](const StationRow& a, const StationRow& b) {
        return lower(a) < lower(b);
    });
    expect_stable_sort(rows, SortMode::Country, [&](const StationRow& a, const StationRow& b) {
        if (a.country != b.country) return a.country < b.country;
        return lower(a) < lower(b);
    });
    expect_stable_sort(rows, SortMode::Bitrate, [&](const StationRow& a, const StationRow& b) {
        if (a.bitrate != b.bitrate) return a.bitrate > b.bitrate;
        return lower(a) < lower(b);
    });

    BrowseState b;
    b.rows = rows;
    b.sort = SortMode::Name;
    b.derive_rows();
    auto position = [&](const std::string& name) {
        // A missing name gives the list's size. If both names of a pair are missing, the sides
        // differ by one and the check still fails.
        auto it = std::find_if(b.display_rows.begin(), b.display_rows.end(),
                               [&](const StationRow& r) { return r.name == name; });
        return it - b.display_rows.begin();
    };
    // The upper-case twin comes first here because it was delivered first; in the two pairs after
    // it the fixture's name leads.
    EXPECT_EQ(position("ΖΗΜΙΆ 96.5") + 1, position("Ζημιά 96.5"));
    EXPECT_EQ(position("Гора") + 1, position("ГОРА"));
    EXPECT_EQ(position("Rádio Gaúcha") + 1, position("RÁDIO GAÚCHA"));
}

TEST(BrowseFilters, Toggle) {
    BrowseFilters f;
    f.toggle(FilterGroup::Country, "DE");
    f.toggle(FilterGroup::Country, "AT");
    f.toggle(FilterGroup::Tag, "rock");
    f.toggle(FilterGroup::Codec, "MP3");
    // Values stand in the order they were added, which matters because to_query takes only the
    // first of each list.
    EXPECT_EQ(f.countries, (std::vector<std::string>{"DE", "AT"}));
    EXPECT_EQ(f.tags, (std::vector<std::string>{"rock"}));
    EXPECT_EQ(f.codecs, (std::vector<std::string>{"MP3"}));

    f.toggle(FilterGroup::Country, "de");  // exact bytes: another value
    f.toggle(FilterGroup::Country, "DE");  // removes, the rest moves up
    EXPECT_EQ(f.countries, (std::vector<std::string>{"AT", "de"}));
    // Removing "de" leaves AT, and DE, removed before, comes back at the end instead of at its old
    // first place.
    f.toggle(FilterGroup::Country, "de");
    f.toggle(FilterGroup::Country, "DE");
    EXPECT_EQ(f.countries, (std::vector<std::string>{"AT", "DE"}));

    // Status and bitrate are single values and not lists of strings, so toggling in their groups
    // must change nothing.
    BrowseFilters before = f;
    f.toggle(FilterGroup::Status, "x");
    f.toggle(FilterGroup::Bitrate, "x");
    EXPECT_EQ(f, before);
}

TEST(BrowseFilters, ToQuery) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> countries, tags, codecs;
        std::optional<uint32_t> min;
        SearchQuery want;
    };
    // The text is tested for blanks but not trimmed: "  jazz " is passed on with its spaces, while
    // a text of blanks alone gives no name. The ideographic space U+3000 counts as a blank, so a
    // test for ASCII spaces would not do.
    const std::vector<Case> cases = {
        {"nothing", "", {}, {}, {}, {}, {}},
        {"blanks only give no name", " \t\u3000 ", {}, {}, {}, {}, {}},
        {"blanks around a word are kept", "  jazz ", {}, {}, {}, {}, {"  jazz "}},
        {"only the first country, tag and codec",
         "x",
         {"DE", "AT"},
         {"rock", "pop"},
         {"MP3", "AAC"},
         128,
         {"x", "DE", std::nullopt, "rock", "MP3", 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowseFilters f;
        f.countries = c.countries;
        f.tags = c.tags;
        f.codecs = c.codecs;
        f.bitrate_min = c.min;
        // Both are set in each case and appear in no expected query, which shows that they stay
        // out of it.
        f.hide_unplayable = true;
        f.status = StatusFilter::Recent;
        EXPECT_EQ(f.to_query(c.text), c.want);
    }
}

// Each value's name, and the name read back to the value.
template <typename Enum, typename FromName>
void expect_names_round_trip(const std::vector<std::pair<Enum, std::string>>& names,
                             FromName from_name) {
    for (const auto& [value, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(to_name(value), name);
        auto back = from_name(name);
        // Has to stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, value);
    }
}

TEST(ModelNames, EnumNamesRoundTripAndAreCaseSensitive) {
    // The enum type is given explicitly because the compiler cannot deduce it from a nested braced
    // list.
    expect_names_round_trip<StatusFilter>({{StatusFilter::All, "all"},
                                           {StatusFilter::Favorites, "favorites"},
                                           {StatusFilter::Recent, "recent"},
                                           {StatusFilter::Blocked, "blocked"}},
                                          status_filter_from_name);
    expect_names_round_trip<SpectrumStyle>({{SpectrumStyle::Bars, "bars"},
                                            {SpectrumStyle::Mirror, "mirror"},
                                            {SpectrumStyle::Dots, "dots"},
                                            {SpectrumStyle::Wave, "wave"}},
                                           spectrum_style_from_name);
    auto bad = spectrum_style_from_name("Bars");
    ASSERT_FALSE(bad.ok());
    // The message names the refused text and the accepted names in full, in a fixed order, so
    // adding a style changes this text too.
    EXPECT_EQ(bad.error().message,
              "unknown variant `Bars`, expected one of `bars`, `mirror`, `dots`, `wave`");
    auto bad_status = status_filter_from_name("");
    ASSERT_FALSE(bad_status.ok());
    EXPECT_EQ(bad_status.error().message,
              "unknown variant ``, expected one of `all`, `favorites`, `recent`, `blocked`");
    // A name from a hand-edited file cannot put a line break into the log.
    auto evil = status_filter_from_name("x\ny");
    ASSERT_FALSE(evil.ok());
    EXPECT_EQ(evil.error().message.find('\n'), std::string::npos);
}

TEST(ModelConstruction, DefaultsAndArguments) {
    auto glyphs = theme::Glyphs::ascii();
    Model m(theme::Theme::Nord, theme::Tier::Basic, glyphs);
    EXPECT_EQ(m.theme, theme::Theme::Nord);
    EXPECT_EQ(m.tier, theme::Tier::Basic);
    EXPECT_EQ(m.glyphs, glyphs);
    EXPECT_TRUE(m.keymap == keybind::Keymap());
    EXPECT_EQ(m.volume, 0.6f);
    EXPECT_EQ(m.fft_divisor, 12.0f);
    EXPECT_TRUE(m.crossfade);
    EXPECT_FALSE(m.quit);
    EXPECT_FALSE(m.capturing);
    EXPECT_EQ(m.overlay, Overlay::None);
    EXPECT_EQ(m.spectrum_style, SpectrumStyle::Bars);
    EXPECT_TRUE(std::holds_alternative<audio::status::Idle>(m.status));
    EXPECT_EQ(m.browse.focus, Focus(focus::List{}));
    EXPECT_EQ(m.browse.sort, SortMode::Default);
    EXPECT_EQ(m.browse.filters, BrowseFilters{});
    EXPECT_FALSE(m.now_playing.uuid);
    // The counters are unsigned, so the sum of such small values is zero only if each of them is.
    EXPECT_EQ(m.settings_row + m.keybind_row + m.tick_count + m.retry_count, 0u);
}

TEST(StationToRow, CopiesTheListFields) {
    // "German", 52.5 and 13.4 have no place in a row and are dropped by the conversion.
    catalog::Station s{
        "uuid-1", "Name", "http://127.0.0.1/s", "DE", "German", "rock,pop", "AAC+", 64, 52.5, 13.4};
    // The two flags come from the arguments and not from the station. They differ, so that
    // swapping them would show.
    StationRow want{"uuid-1", "Name", "http://127.0.0.1/s", "DE", "rock,pop", "AAC+", 64,
                    true,     false};
    EXPECT_EQ(station_to_row(s, true, false), want);
}

}  // namespace
}  // namespace orvane::tui::model
