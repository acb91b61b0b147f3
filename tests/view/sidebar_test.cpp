/*
 * Draws the filter sidebar alone, without the rest of the frame, and compares its lines and cell
 * styles with what the model holds. The facets decide which options are listed, the filters decide
 * which are marked, and the focus decides which title and option are highlighted. The fixtures
 * build a model with small facet lists, draw it over a whole buffer and strip the border, so tests
 * can count content lines from 0. group_options is also called directly, to check labels and marks
 * without drawing.
 */
#include "app/tui/view/sidebar.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/tui/view/draw.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace sb = tui::view::sidebar;

namespace {

// Few facet values keep the layout short: the five groups with their blank lines make 25 content
// lines, and the positions used in the tests follow from that. Adding a value here moves each line
// below it.
model::Model with_facets() {
    model::Model m = make_model();
    m.browse.facets.countries = {{"DE", 10}, {"AT", 5}};
    m.browse.facets.tags = {{"rock", 120}};
    m.browse.facets.codecs = {{"MP3", 7}};
    m.browse.focus = model::focus::Sidebar{0, 0};
    return m;
}

term::Buffer render_sidebar(const model::Model& m, uint16_t width, uint16_t height) {
    term::Buffer b(width, height);
    sb::render(m, palette_of(m), b, b.area());
    return b;
}

// The inner lines of the box, trailing spaces removed.
std::vector<std::string> inner_lines(const term::Buffer& b) {
    std::vector<std::string> out;
    for (uint16_t y = 1; y + 1 < b.height(); ++y)
        out.push_back(text_at(b, 1, y, uint16_t(b.width() - 2)));
    return out;
}

}  // namespace

TEST(Sidebar, MarksTheOptionsInEffect) {
    // The box with nothing set; each case names the lines it draws differently.
    const std::vector<std::string> plain = {"STATUS",          // 0
                                            "◉ all",           // 1
                                            "○ favorites",     // 2
                                            "○ recent",        // 3
                                            "○ blocked",       // 4
                                            "",                // 5
                                            "COUNTRY",         // 6
                                            "◉ all",           // 7
                                            "[ ] DE (10)",     // 8
                                            "[ ] AT (5)",      // 9
                                            "",                // 10
                                            "TAG",             // 11
                                            "◉ all",           // 12
                                            "[ ] rock (120)",  // 13
                                            "",                // 14
                                            "CODEC",           // 15
                                            "◉ all",           // 16
                                            "[ ] MP3 (7)",     // 17
                                            "",                // 18
                                            "BITRATE",         // 19
                                            "◉ any",           // 20
                                            "○ ≥128 kbps",     // 21
                                            "○ ≥256 kbps",     // 22
                                            "○ ≥320 kbps",     // 23
                                            ""};               // 24
    // changed holds pairs of a content line and its new text. Lines not named must stay as in
    // plain, so a mark that appears in the wrong place fails the case too.
    struct Case {
        const char* what;
        std::function<void(model::BrowseFilters&)> set;
        LinesAt changed;
    };
    // Status and bitrate take one choice and use round marks, while countries, tags and codecs
    // take several and use check boxes. The round "all" of a facet group is marked only while that
    // group's filter is empty.
    const std::vector<Case> cases = {
        {"nothing set", [](model::BrowseFilters&) {}, {}},
        {"two countries, a tag, favorites, 256",
         [](model::BrowseFilters& f) {
             // The filter names AT before DE, but the lines keep the order of the facets.
             f.countries = {"AT", "DE"};
             f.tags = {"rock"};
             f.status = model::StatusFilter::Favorites;
             f.bitrate_min = 256;
         },
         {{1, "○ all"},
          {2, "◉ favorites"},
          {7, "○ all"},
          {8, "[x] DE (10)"},
          {9, "[x] AT (5)"},
          {12, "○ all"},
          {13, "[x] rock (120)"},
          {20, "○ any"},
          {22, "◉ ≥256 kbps"}}},
        {"a bitrate no option offers marks none",
         [](model::BrowseFilters& f) { f.bitrate_min = 192; },
         {{20, "○ any"}}},
        {"a selected value missing from the facets marks only all off",
         [](model::BrowseFilters& f) {
             // OGG is not among the codec facets, so there is no line to check; "all" still goes
             // off because the filter is not empty.
             f.codecs = {"OGG"};
             f.status = model::StatusFilter::Blocked;
         },
         {{1, "○ all"}, {4, "◉ blocked"}, {16, "○ all"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> want = plain;
        // at() throws on an index outside the list, so a mistyped line number fails the test
        // instead of writing past the end.
        for (const auto& [i, text] : c.changed) want.at(i) = text;
        model::Model m = with_facets();
        c.set(m.browse.filters);
        // Two more lines than the content, for the borders, so nothing is cut and the last blank
        // line is compared as well.
        const term::Buffer b = render_sidebar(m, 25, uint16_t(want.size() + 2));
        EXPECT_EQ(inner_lines(b), want);
        EXPECT_EQ(b.text(term::Rect{0, 0, 25, 1}), "┌FILTERS" + tui::view::repeat("─", 16) + "┐");
    }
}

TEST(Sidebar, CursorGroupAndOptionStyles) {
    model::Model m = with_facets();
    m.browse.focus = model::focus::Sidebar{1, 2};  // COUNTRY, second entry (AT)
    const theme::Palette p = palette_of(m);
    const term::Buffer b = render_sidebar(m, 25, 30);
    expect_styles(b, {
                         {"other group title", 1, 1, p.dim, false},
                         {"cursor group title", 1, 7, p.accent, true},
                         {"option", 1, 8, p.fg, false},
                         {"other option of the cursor group", 1, 9, p.fg, false},
                         {"cursor option", 1, 10, p.bright, true},
                         {"same index in another group", 1, 14, p.fg, false},
                     });
    EXPECT_EQ(text_at(b, 1, 10, 23), "[ ] AT (5)");
    // The frame keeps the cells' colours (nothing painted here: default).
    EXPECT_EQ(b.at(0, 0).fg, term::Color());
}

TEST(Sidebar, DoesNotScrollAndCutsLongLabels) {
    model::Model m = make_model();
    m.browse.focus = model::focus::Sidebar{3, 10};
    for (int i = 1; i <= 10; ++i) {
        m.browse.facets.countries.push_back({"C" + std::to_string(i), uint32_t(i)});
        m.browse.facets.tags.push_back(
            {"a-very-long-tag-name-number-" + std::to_string(i), uint32_t(i)});
        m.browse.facets.codecs.push_back({"codec" + std::to_string(i), uint32_t(i)});
    }
    // 5 titles, 5 empty lines and 41 options: 51 lines fill a 53-line box.
    term::Buffer b = render_sidebar(m, 25, 53);
    std::vector<std::string> lines = inner_lines(b);
    ASSERT_EQ(lines.size(), 51u);
    expect_lines_at(lines, {
                               {0, "STATUS"},
                               {45, "BITRATE"},
                               {49, "○ ≥320 kbps"},
                               {50, ""},
                               // Inner width 23: a label is cut after 19 characters.
                               {19, "TAG"},
                               {21, "[ ] a-very-long-tag-nam"},
                           });

    // A 30-line box shows the first 28 lines, even with the cursor further down.
    b = render_sidebar(m, 25, 30);
    lines = inner_lines(b);
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[27], "[ ] a-very-long-tag-nam");
    EXPECT_EQ(b.text(term::Rect{0, 29, 3, 1}), "└──");
}

// The same entries go to three groups while only the tag filter is set. Only group 2 may mark jazz
// and unmark "all", which shows that the group number chooses the filter to compare with.
TEST(Sidebar, GroupOptions) {
    model::BrowseFilters f;
    f.tags = {"jazz"};
    const catalog::FacetList entries = {{"rock", 3}, {"jazz", 2}};
    struct Case {
        size_t group;
        std::vector<sb::Option> want;
    };
    const std::vector<Case> cases = {
        {1, {{"all", true}, {"rock (3)", false}, {"jazz (2)", false}}},
        {2, {{"all", false}, {"rock (3)", false}, {"jazz (2)", true}}},
        {3, {{"all", true}, {"rock (3)", false}, {"jazz (2)", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sb::group_options(f, c.group, entries), c.want) << c.group;
    // Without entries only "all" is left, and it stays unmarked because the tag filter still holds
    // jazz.
    EXPECT_EQ(sb::group_options(f, 2, {}), (std::vector<sb::Option>{{"all", false}}));
}

TEST(Sidebar, FacetValuesAreDrawnAsData) {
    model::Model m = with_facets();
    // ESC and the C1 CSI show as U+FFFD; a trailing NEL (a new line) is trimmed.
    m.browse.facets.tags = {{"ro\x1b[2Jck\xC2\x9B\xC2\x85", 1}};
    const term::Buffer b = render_sidebar(m, 25, 30);
    expect_no_controls(b);
    EXPECT_EQ(text_at(b, 1, 14, 23), "[ ] ro" + fffd + "[2Jck" + fffd + " (1)");
}
