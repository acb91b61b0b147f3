/*
 * Checks how a length is shared out among Constraint parts and how those sizes become rectangles.
 * split_sizes is tested on plain numbers, then the vertical and horizontal splits must lay such
 * sizes end to end inside an area. The Rect helpers are tried at their edges, where a result would
 * otherwise be negative or lie outside.
 */
#include "app/term/layout.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace orvane::term;
using C = Constraint;

TEST(Layout, SplitSizes) {
    struct Case {
        const char* name;
        uint16_t total;
        std::vector<C> parts;
        std::vector<uint16_t> want;
    };
    // Fixed parts are served in order: of 3 lines, length 4 takes all 3 and the rest get 0. In the
    // 24 row, 10% is 2.4 and gives 2 at each end, and the middle takes the remaining 20 instead of
    // its own 19.2. A minimum yields to the total: after length 8 of 10, min 4 gets 2.
    const std::vector<Case> cases = {
        {"header, body, hint", 24, {C::length(4), C::min(0), C::length(1)}, {4, 19, 1}},
        {"too short: later parts cut", 3, {C::length(4), C::min(0), C::length(1)}, {3, 0, 0}},
        {"exactly the fixed parts", 5, {C::length(4), C::min(0), C::length(1)}, {4, 0, 1}},
        {"10/80/10 of 40",
         40,
         {C::percentage(10), C::percentage(80), C::percentage(10)},
         {4, 32, 4}},
        {"10/80/10 of 100",
         100,
         {C::percentage(10), C::percentage(80), C::percentage(10)},
         {10, 80, 10}},
        {"10/80/10 of 24 leaves no gap",
         24,
         {C::percentage(10), C::percentage(80), C::percentage(10)},
         {2, 20, 2}},
        {"10/80/10 of 0", 0, {C::percentage(10), C::percentage(80), C::percentage(10)}, {0, 0, 0}},
        {"sidebar and rest", 120, {C::length(25), C::min(0)}, {25, 95}},
        {"two fills share the odd cell", 11, {C::min(0), C::min(0)}, {6, 5}},
        {"fill minimum", 10, {C::length(8), C::min(4)}, {8, 2}},
        {"nothing left for the fill", 10, {C::length(12), C::min(0)}, {10, 0}},
        {"fixed parts shorter than the side", 10, {C::length(3), C::length(3)}, {3, 3}},
        {"text part and volume", 80, {C::min(0), C::length(16)}, {64, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_sizes(c.total, c.parts), c.want);
    }
}

TEST(Layout, SplitsPlaceRectanglesWithoutGaps) {
    // The area starts away from the origin, so a split that ignored its corner would fail. The
    // rows start at 3, 3 + 4 = 7 and 7 + 35 = 42.
    Rect area{5, 3, 100, 40};
    auto rows = split_vertical(area, {C::length(4), C::min(0), C::length(1)});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Rect{5, 3, 100, 4}));
    EXPECT_EQ(rows[1], (Rect{5, 7, 100, 35}));
    EXPECT_EQ(rows[2], (Rect{5, 42, 100, 1}));

    auto cols = split_horizontal(area, {C::length(25), C::min(0)});
    EXPECT_EQ(cols[0], (Rect{5, 3, 25, 40}));
    EXPECT_EQ(cols[1], (Rect{30, 3, 75, 40}));

    // The middle 80% of 100 x 40: 80 x 32 at column 10, line 4.
    Rect screen{0, 0, 100, 40};
    Rect band =
        split_vertical(screen, {C::percentage(10), C::percentage(80), C::percentage(10)})[1];
    Rect mid = split_horizontal(band, {C::percentage(10), C::percentage(80), C::percentage(10)})[1];
    EXPECT_EQ(mid, (Rect{10, 4, 80, 32}));
}

TEST(Layout, RectHelpers) {
    Rect r{2, 3, 10, 5};
    EXPECT_EQ(r.inner(), (Rect{3, 4, 8, 3}));
    // The corner still moves in by one, but the size stops at 0 instead of going to -1.
    EXPECT_EQ((Rect{0, 0, 1, 1}).inner(), (Rect{1, 1, 0, 0}));
    // Columns 2 to 4 and rows 3 to 4 are shared, so the result is 3 by 2.
    EXPECT_EQ(r.intersection(Rect{0, 0, 5, 5}), (Rect{2, 3, 3, 2}));
    EXPECT_TRUE(r.intersection(Rect{50, 50, 2, 2}).empty());
    EXPECT_EQ(r.row(1), (Rect{2, 4, 10, 1}));
    // Rows count from 0, so row 5 of a height of 5 is already outside.
    EXPECT_TRUE(r.row(5).empty());
}
