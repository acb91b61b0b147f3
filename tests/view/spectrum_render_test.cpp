/*
 * Feeds hand-made band levels to the spectrum renderer and checks its result in three steps. grid
 * turns the levels into lines of glyphs for a style, line_color picks a colour for each line, and
 * render puts both into a rectangle of a buffer. Lines count from the top in all three, so the
 * first expected string or colour belongs to the loudest level.
 */
#include "app/tui/view/spectrum_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
using tui::model::SpectrumStyle;
namespace sr = tui::view::spectrum_render;

TEST(SpectrumRender, GridOfEachStyle) {
    struct Case {
        const char* name;
        SpectrumStyle style;
        std::vector<float> bars;
        uint16_t width, height;
        std::vector<std::string> want;  // top line first
    };
    // Not a number fails each ordered comparison, so a plain clamp to 0..1 lets it through, and
    // converting it to an integer is undefined. The renderer has to treat it as silence.
    const float nan = std::nanf("");
    // Heights follow from the level and the line count. A bar of 0.01 in 3 lines is 0.24 eighths
    // and still shows one. A wave uses a = v * (H - 1): 0.4 in 3 lines gives 0.8, which rounds to
    // height 1, the middle line. A column takes band column * bands / width: 4 columns over 2
    // bands use 0, 0, 1, 1, and 2 columns over 4 bands use 0 and 2.
    const std::vector<Case> cases = {
        // Bars: 12 eighths in 3 lines: a full block and a half block.
        {"bars half height", SpectrumStyle::Bars, {0.5f}, 1, 3, {" ", "▄", "█"}},
        {"bars full", SpectrumStyle::Bars, {1.0f}, 1, 3, {"█", "█", "█"}},
        {"bars silent", SpectrumStyle::Bars, {0.0f}, 1, 3, {" ", " ", " "}},
        {"bars one eighth rounds up", SpectrumStyle::Bars, {0.01f}, 1, 3, {" ", " ", "▁"}},
        {"bars clamp above one", SpectrumStyle::Bars, {7.0f}, 1, 2, {"█", "█"}},
        {"bars negative is silent", SpectrumStyle::Bars, {-1.0f}, 1, 2, {" ", " "}},
        {"bars not a number is silent", SpectrumStyle::Bars, {nan}, 1, 2, {" ", " "}},
        {"bars eighths in one line",
         SpectrumStyle::Bars,
         {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f},
         8,
         1,
         {"▁▂▃▄▅▆▇█"}},
        // Mirror: around the middle, the axis on the middle line.
        {"mirror odd height silent shows the middle",
         SpectrumStyle::Mirror,
         {0.0f},
         1,
         3,
         {" ", "█", " "}},
        {"mirror even height silent is empty",
         SpectrumStyle::Mirror,
         {0.0f},
         1,
         4,
         {" ", " ", " ", " "}},
        {"mirror full odd", SpectrumStyle::Mirror, {1.0f}, 1, 3, {"█", "━", "█"}},
        {"mirror half odd", SpectrumStyle::Mirror, {0.5f}, 1, 3, {" ", "━", " "}},
        // m = 1.5, reach = 2 * 0.5 = 1.0: lines 1 and 2; axis on round(1.5) = 2.
        {"mirror half even", SpectrumStyle::Mirror, {0.5f}, 1, 4, {" ", "█", "━", " "}},
        {"mirror full even", SpectrumStyle::Mirror, {1.0f}, 1, 4, {"█", "█", "━", "█"}},
        // Dots: one dot at height round(v * (H - 1)).
        {"dots half", SpectrumStyle::Dots, {0.5f}, 1, 3, {" ", "•", " "}},
        {"dots loud", SpectrumStyle::Dots, {1.0f}, 1, 3, {"●", " ", " "}},
        {"dots quiet", SpectrumStyle::Dots, {0.2f}, 1, 3, {" ", " ", "·"}},
        {"dots silent", SpectrumStyle::Dots, {0.0f}, 1, 3, {" ", " ", " "}},
        {"dots thresholds", SpectrumStyle::Dots, {0.33f, 0.34f, 0.66f, 0.67f}, 4, 1, {"·••●"}},
        // Wave: one mark at height round(a), shape by the fraction of a.
        {"wave silent on the bottom line", SpectrumStyle::Wave, {0.0f}, 1, 3, {" ", " ", "▁"}},
        {"wave whole height", SpectrumStyle::Wave, {0.5f}, 1, 3, {" ", "▁", " "}},
        {"wave fraction .4 rounds down", SpectrumStyle::Wave, {0.2f}, 1, 3, {" ", " ", "▄"}},
        {"wave fraction .8 rounds up", SpectrumStyle::Wave, {0.4f}, 1, 3, {" ", "▀", " "}},
        {"wave top", SpectrumStyle::Wave, {1.0f}, 1, 3, {"▁", " ", " "}},
        // Columns to bands.
        {"wider than the bands repeats bands", SpectrumStyle::Bars, {0.0f, 1.0f}, 4, 1, {"  ██"}},
        {"narrower than the bands skips bands",
         SpectrumStyle::Bars,
         {1.0f, 0.0f, 1.0f, 0.0f},
         2,
         1,
         {"██"}},
        {"one column takes band 0", SpectrumStyle::Bars, {1.0f, 0.0f}, 1, 1, {"█"}},
        {"no bars draws nothing", SpectrumStyle::Bars, {}, 4, 2, {}},
        {"no lines draws nothing", SpectrumStyle::Bars, {1.0f}, 4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without bars or without lines the result is an empty list, not a list of blank lines.
        EXPECT_EQ(sr::grid(c.bars, c.style, c.width, c.height), c.want);
    }
}

TEST(SpectrumRender, LinesAreColouredByHeight) {
    const tui::theme::Palette p = tui::theme::Theme(tui::theme::Theme::Nord).palette();
    struct Case {
        uint16_t height;
        std::vector<tui::theme::Color> want;
    };
    // The top line is hot and the bottom line good; with a single line, which is both, hot wins.
    // Accent fills the upper middle, and info appears only when there are enough lines, here as
    // the fourth of five.
    const std::vector<Case> cases = {
        {1, {p.hot}},
        {2, {p.hot, p.good}},
        {3, {p.hot, p.accent, p.good}},
        {5, {p.hot, p.accent, p.accent, p.info, p.good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        for (uint16_t r = 0; r < c.height; ++r)
            EXPECT_EQ(sr::line_color(p, r, c.height), c.want[r]) << r;
    }
}

TEST(SpectrumRender, DrawsIntoItsRectangleOnly) {
    const tui::theme::Palette p = tui::theme::Theme(tui::theme::Theme::Dracula).palette();
    term::Buffer b(6, 5);
    b.put_str(0, 0, "xxxxxx", {});
    // Two bands over four columns give two columns each. In 3 lines the level 0.5 is 12 eighths, a
    // full block with a half block above it.
    const std::vector<float> bars = {1.0f, 0.5f};
    sr::render(bars, SpectrumStyle::Bars, p, b, term::Rect{1, 1, 4, 3});
    EXPECT_EQ(lines_of(b),
              (std::vector<std::string>{"xxxxxx", " ██   ", " ██▄▄ ", " ████ ", "      "}));
    // Every cell of a grid line, spaces included, takes the line's colour.
    const std::vector<tui::theme::Color> want = {p.hot, p.accent, p.good};
    for (uint16_t r = 0; r < 3; ++r)
        for (uint16_t x = 1; x <= 4; ++x)
            EXPECT_EQ(b.at(x, uint16_t(1 + r)).fg, tc(want[r])) << x << "," << r;
    // The cells directly left and right of the rectangle keep the default colour, so the line
    // colour does not spill over its edges.
    EXPECT_EQ(b.at(0, 1).fg, term::Color());
    EXPECT_EQ(b.at(5, 1).fg, term::Color());
}
