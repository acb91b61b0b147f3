// The list cursor, the search line with its debounce, and the tick.

#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using namespace std::chrono_literals;
using model::SortMode;

auto rows_at(size_t n, size_t selected) {
    return [n, selected](Model& m) { m = with_rows(rows_abc(n), selected); };
}
auto expect_selected(size_t want) {
    return [want](const Model& m) { EXPECT_EQ(m.browse.selected, want); };
}

// Single steps wrap at both ends, while pages of ten rows stop there: 3 + 10 gives 13 in 25 rows,
// but 4 - 10 gives 0. An empty list keeps the cursor at 0, so a step must not divide by its length
// or subtract from it.
TEST(UpdateCursor, MovesWrapsAndPages) {
    run_cases({
        {"next", rows_at(3, 0), msg::SelectNext{}, expect_selected(1), {}},
        {"next on the last row wraps to the top",
         rows_at(3, 2),
         msg::SelectNext{},
         expect_selected(0),
         {}},
        {"next on an empty list", nullptr, msg::SelectNext{}, expect_selected(0), {}},
        {"prev", rows_at(3, 2), msg::SelectPrev{}, expect_selected(1), {}},
        {"prev on row 0 wraps to the bottom",
         rows_at(3, 0),
         msg::SelectPrev{},
         expect_selected(2),
         {}},
        {"prev on an empty list", nullptr, msg::SelectPrev{}, expect_selected(0), {}},
        {"page down stops at the last row", rows_at(3, 0), msg::PageDown{}, expect_selected(2), {}},
        {"page down ten rows", rows_at(25, 3), msg::PageDown{}, expect_selected(13), {}},
        {"page down on an empty list", nullptr, msg::PageDown{}, expect_selected(0), {}},
        {"page up from 4 stops at 0", rows_at(5, 4), msg::PageUp{}, expect_selected(0), {}},
        {"page up ten rows", rows_at(25, 14), msg::PageUp{}, expect_selected(4), {}},
        {"page up exactly ten", rows_at(25, 10), msg::PageUp{}, expect_selected(0), {}},
        {"page up on an empty list", nullptr, msg::PageUp{}, expect_selected(0), {}},
    });
}

TEST(UpdateCursor, CycleSortStepsThroughAllOrdersAndResetsCursor) {
    Model m = with_rows(
        {row("1", "beta", 128, "FR"), row("2", "Alpha", 320, "DE"), row("3", "gamma", 64, "AT")},
        2);
    // Names compare without case, countries run AT, DE, FR, and bitrates fall from 320. Name and
    // Bitrate give the same order here, so the check on the mode is what tells them apart.
    const std::vector<std::pair<SortMode, std::vector<std::string>>> steps = {
        {SortMode::Name, {"2", "1", "3"}},
        {SortMode::Country, {"3", "2", "1"}},
        {SortMode::Bitrate, {"2", "1", "3"}},
        {SortMode::Default, {"1", "2", "3"}},
    };
    for (const auto& [mode, uuids] : steps) {
        // Moved off 0 before each step, otherwise only the first step could show the reset.
        m.browse.selected = 2;
        EXPECT_TRUE(update::update(m, msg::CycleSort{}, fixed_now).empty());
        EXPECT_EQ(m.browse.sort, mode);
        EXPECT_EQ(m.browse.selected, 0u);
        std::vector<std::string> got;
        for (const auto& r : m.browse.display_rows) got.push_back(r.uuid);
        EXPECT_EQ(got, uuids);
        EXPECT_EQ(m.browse.rows.size(), 3u);
        EXPECT_EQ(m.browse.rows[0].uuid, "1");  // delivery order kept
    }
}

// Edit messages do nothing unless search_active is set. last_edit stays empty here, so that a
// noted edit can be seen.
auto searching(const std::string& query) {
    return [query](Model& m) {
        m.browse.search_active = true;
        m.browse.query = query;
    };
}
// With `edited` the edit must bear the fixed clock's time. Without it none may be noted, since a
// noted edit leads to a search 500 ms later.
auto expect_query(const std::string& query, bool edited = true) {
    return [query, edited](const Model& m) {
        EXPECT_EQ(m.browse.query, query);
        if (edited)
            EXPECT_EQ(m.browse.last_edit, t0);
        else
            EXPECT_FALSE(m.browse.last_edit);
    };
}

// Filters and the other query fields keep their defaults, so comparing with this also checks that
// nothing but the text is sent.
effect::Search search_for(const std::string& name) {
    effect::Search s;
    s.query.name = name;
    return s;
}

TEST(UpdateSearchLine, EditingAndSubmit) {
    // Text is edited by characters, not bytes. The long paste has room for 6 after 250: the
    // two-byte é counts as one, then five of the b's fit. The mixed paste loses line breaks, tab,
    // escape, DEL, the invalid byte FF and the control character C2 9B, but keeps "[2J", which is
    // printable once its escape is gone.
    run_cases({
        {"start keeps the text",
         [](Model& m) { m.browse.query = "jazz"; },
         msg::SearchStart{},
         [](const Model& m) {
             EXPECT_TRUE(m.browse.search_active);
             EXPECT_EQ(m.browse.query, "jazz");
         },
         {}},
        {"input appends and notes the edit",
         searching("ja"),
         msg::SearchInput{U'z'},
         expect_query("jaz"),
         {}},
        {"input appends a multi-byte character",
         searching("caf"),
         msg::SearchInput{U'é'},
         expect_query("caf\xC3\xA9"),
         {}},
        {"input outside the search line does nothing",
         nullptr,
         msg::SearchInput{U'z'},
         expect_query("", false),
         {}},
        {"backspace removes one whole character",
         searching("ca\xC3\xA9"),
         msg::SearchBackspace{},
         expect_query("ca"),
         {}},
        {"backspace removes an emoji",
         searching("a\xF0\x9F\x8E\xA5"),
         msg::SearchBackspace{},
         expect_query("a"),
         {}},
        {"backspace on an empty text still notes the edit",
         searching(""),
         msg::SearchBackspace{},
         expect_query(""),
         {}},
        {"backspace outside the search line does nothing",
         [](Model& m) { m.browse.query = "ab"; },
         msg::SearchBackspace{},
         expect_query("ab", false),
         {}},
        {"clear empties", searching("rock"), msg::SearchClear{}, expect_query(""), {}},
        {"paste appends its printable characters",
         searching("ja"),
         msg::Paste{"zz\r\n\tf\x1b[2Jm \xC3\xA9\xFF\x7f\xC2\x9b!"},
         expect_query("jazzf[2Jm \xC3\xA9!"),
         {}},
        {"paste stops at 256 characters",
         searching(std::string(250, 'a')),
         msg::Paste{"\xC3\xA9" + std::string(20, 'b')},
         expect_query(std::string(250, 'a') + "\xC3\xA9" + std::string(5, 'b')),
         {}},
        {"paste outside the search line does nothing",
         nullptr,
         msg::Paste{"q/f"},
         expect_query("", false),
         {}},
        {"submit searches now and leaves the line",
         searching("rock"),
         msg::SearchSubmit{},
         [](const Model& m) {
             EXPECT_FALSE(m.browse.search_active);
             EXPECT_TRUE(m.browse.loading);
             EXPECT_FALSE(m.browse.last_edit);
         },
         {search_for("rock")}},
        {"submit keeps a pending debounce",
         [](Model& m) {
             // Two blanks give no name, which is why the expected effect is a default Search.
             searching("  ")(m);
             // A time other than t0, so that a submit which noted a new edit would be caught.
             m.browse.last_edit = t0 - 100ms;
         },
         msg::SearchSubmit{},
         [](const Model& m) { EXPECT_EQ(m.browse.last_edit, t0 - 100ms); },
         {effect::Search{}}},
    });
}

auto edited_at(update::Instant when) {
    return [when](Model& m) {
        m.browse.query = "news";
        m.browse.last_edit = when;
        // The search line is left closed, as the debounce depends on last_edit alone. Starting at
        // 7 tells counting (8) from a reset (1).
        m.tick_count = 7;
    };
}

// The wait is over at exactly 500 ms: 499 waits, 500 searches. A tick older than the edit gives a
// negative age and must wait as well, which unsigned arithmetic would get wrong.
TEST(UpdateTick, CountsAndDebouncesTheSearch) {
    run_cases({
        {"tick without an edit only counts",
         nullptr,
         msg::Tick{t0},
         [](const Model& m) {
             EXPECT_EQ(m.tick_count, 1u);
             EXPECT_FALSE(m.browse.loading);
         },
         {}},
        {"499 ms after the edit waits",
         edited_at(t0),
         msg::Tick{t0 + 499ms},
         [](const Model& m) {
             EXPECT_EQ(m.tick_count, 8u);
             EXPECT_EQ(m.browse.last_edit, t0);
         },
         {}},
        {"500 ms after the edit searches",
         edited_at(t0),
         msg::Tick{t0 + 500ms},
         [](const Model& m) {
             EXPECT_EQ(m.tick_count, 8u);
             // Cleared together with the search, or the following tick would search again.
             EXPECT_FALSE(m.browse.last_edit);
             EXPECT_TRUE(m.browse.loading);
         },
         {search_for("news")}},
        {"seconds later searches",
         edited_at(t0),
         msg::Tick{t0 + 3s},
         [](const Model& m) { EXPECT_FALSE(m.browse.last_edit); },
         {search_for("news")}},
        {"a tick from before the edit waits",
         edited_at(t0),
         msg::Tick{t0 - 1s},
         [](const Model& m) { EXPECT_EQ(m.browse.last_edit, t0); },
         {}},
    });
}

TEST(UpdateTick, TypingThenTicksGivesOneSearchAfterTheLastKey) {
    Model m = fresh_model();
    update::Instant now = t0;
    // Reads `now` by reference, so each key is noted at the advanced time and not at t0.
    auto clock = [&now] { return now; };
    size_t searches = 0;
    auto step = [&](message::Msg msg) {
        for (const auto& e : update::update(m, std::move(msg), clock))
            searches += std::holds_alternative<effect::Search>(e);
    };
    step(msg::SearchStart{});
    // Keys fall at 0, 200, 400 and 600 ms, ticks 200 ms after each. The tick at 600 ms would
    // already search if the wait counted from the first key; as each key restarts it, the search
    // comes at 1100 ms.
    for (char32_t c : std::u32string(U"jazz")) {
        step(msg::SearchInput{c});
        now += 200ms;
        step(msg::Tick{now});
    }
    EXPECT_EQ(searches, 0u);
    now += 300ms;  // 500 ms after the last key
    step(msg::Tick{now});
    EXPECT_EQ(searches, 1u);
    now += 1s;
    step(msg::Tick{now});
    EXPECT_EQ(searches, 1u);
    // Four ticks while typing and two after it.
    EXPECT_EQ(m.tick_count, 6u);
}

}  // namespace
}  // namespace orvane::tui::testing
