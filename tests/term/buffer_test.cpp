/*
 * Pins down what a terminal cell buffer holds after text, styles and widgets are drawn into it.
 * The text and widget tests draw into small buffers, read rows back as text and compare them with
 * the exact cells expected, blanks included. They rest on one rule: a character two cells wide is
 * shown whole or not at all, whether an edge, a later write or a cleared area cuts it. The style
 * tests look at colours and boldness cell by cell.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/term/grapheme.hpp"
#include "app/term/widgets.hpp"

using namespace orvane::term;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string row(const Buffer& b, uint16_t y) { return b.line_text(y); }

}  // namespace

// Each case draws into a one-row buffer of the given width and checks both the row and the number
// of cells that put_str says it used.
TEST(BufferText, CutsAtTheRightEdgeByDisplayWidth) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t width;
        std::string shown;  // the line of `width` cells afterwards
        uint16_t used;
    };
    // In "wide char not drawn by half", two characters fill 4 of 5 cells and the third needs 2, so
    // the last cell stays blank and 4 is returned. Literals are split after some hex escapes
    // because an escape swallows the hex digits behind it: "\x81ab" would be read as one number.
    const std::vector<Case> cases = {
        {"ascii fits", "abc", 5, "abc  ", 3},
        {"ascii cut", "hello world", 5, "hello", 5},
        {"CJK takes two cells", "日本", 4, "日本", 4},
        {"wide char not drawn by half", "日本語", 5, "日本 ", 4},
        {"wide char at the last cell", "ab日", 3, "ab ", 2},
        {"flag takes two cells",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "x",
         3,
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "x",
         3},
        {"flag does not fit in one cell", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1, " ", 0},
        {"combining mark joins its letter", "e\xCC\x81x", 3, "e\xCC\x81x ", 2},
        {"leading zero-width mark is dropped",
         "\xCC\x81"
         "ab",
         3, "ab ", 2},
        {"cyrillic", "Радио", 3, "Рад", 3},
        {"empty", "", 2, "  ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(c.width, 1);
        EXPECT_EQ(b.put_str(0, 0, c.text, {}), c.used);
        EXPECT_EQ(row(b, 0), c.shown);
    }
}

TEST(BufferText, ControlCharactersAndBadBytesBecomeReplacementChars) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Each control character or bad byte gives one replacement character of its own, even CR LF,
    // which Unicode counts as a single cluster. The NUL case passes a length, since the string
    // would otherwise end before it.
    const std::vector<Case> cases = {
        {"escape sequence", "a\x1b[31mb", "a" + fffd + "[31mb"},
        {"tab and newline", "a\tb\nc", "a" + fffd + "b" + fffd + "c"},
        {"DEL", "a\x7f", "a" + fffd},
        {"C1 CSI encoded",
         "\xC2\x9B"
         "2J",
         fffd + "2J"},
        {"raw C1 byte",
         "\x9B"
         "2J",
         fffd + "2J"},
        {"invalid byte",
         "\xFF"
         "ok",
         fffd + "ok"},
        {"bell and NUL", std::string("\x07\0", 2), fffd + fffd},
        {"CR LF pair", "\r\n", fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is exactly as wide as cell_width says, so a width that disagreed with put_str
        // would show up as a cut or padded row.
        Buffer b(uint16_t(cell_width(c.text)), 1);
        b.put_str(0, 0, c.text, {});
        EXPECT_EQ(row(b, 0), c.shown);
        // Looks at the raw bytes of every cell for C0 controls and DEL, which a terminal would act
        // on instead of showing.
        for (uint16_t x = 0; x < b.width(); ++x)
            for (char ch : b.at(x, 0).symbol)
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    }
    EXPECT_EQ(cell_width("a\x1b"
                         "b"),
              3);
    EXPECT_EQ(cell_width("日本"), 4);
    EXPECT_EQ(cell_width("abc"), 3);
    EXPECT_EQ(cell_width("e\u0301"), 1);               // a combining mark joins its letter
    EXPECT_EQ(cell_width("\U0001F1EB\U0001F1F7"), 2);  // one flag
}

// Format controls never reach a cell, alone or inside a cluster: a bidi
// override in a name cannot turn the rest of the row around.
TEST(BufferText, FormatControlsAreLeftOut) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Bidi controls as bytes: the compiler rightly warns of them in source.
    const std::string rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", rli = "\xE2\x81\xA7",
                      fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
    // U+200D is the exception among these zero-width characters: it joins two emoji into one
    // cluster, so dropping it would change what is shown.
    const std::vector<Case> cases = {
        {"right-to-left override", "abc" + rlo + "def", "abcdef"},
        {"isolates", lri + "x" + pdi + "y" + rli + "z" + fsi, "xyz"},
        {"zero-width space and BOM", "a\u200Bb\uFEFF", "ab"},
        {"tags after an emoji", "\U0001F3F4\U000E0067\U000E0062\U000E007Fx", "\U0001F3F4x"},
        {"after a combining mark", "e\u0301" + rlo + "f", "e\u0301f"},
        {"the joiners stay", "\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(uint16_t(cell_width(c.text)), 1);
        b.put_str(0, 0, c.text, {});
        EXPECT_EQ(row(b, 0), c.shown);
        // Layout code can measure the raw text before drawing it, because what is left out adds no
        // width.
        EXPECT_EQ(cell_width(c.text), cell_width(c.shown));
    }
}

// A wide character holds its symbol in the left cell and a continuation in the right one. Losing
// either half must blank the other, or the row would no longer line up with its columns.
TEST(BufferText, OverwritingHalfAWideCharBlanksTheOtherHalf) {
    Buffer b(4, 1);
    b.put_str(0, 0, "日本", {});
    // 日 covers cells 0 and 1, so writing to cell 1 also blanks cell 0.
    b.put_str(1, 0, "x", {});  // right half of 日
    EXPECT_EQ(row(b, 0), " x本");
    b.put_str(2, 0, "y", {});  // left half of 本
    EXPECT_EQ(row(b, 0), " xy ");
    EXPECT_FALSE(b.at(3, 0).is_continuation());

    Buffer c(4, 1);
    c.put_str(0, 0, "a日", {});
    // 日 covers cells 1 and 2 and the cleared area ends after cell 1, so cell 2, outside the area,
    // must become blank as well.
    c.clear(Rect{0, 0, 2, 1});  // cuts 日 in half
    EXPECT_EQ(row(c, 0), "    ");
    EXPECT_FALSE(c.at(2, 0).is_continuation());
}

TEST(BufferCells, PasteGivesBackWhatCopyKept) {
    const Style red = Style::colors(Color::indexed(1), Color::indexed(4)).with_bold();
    Buffer drawn(8, 3);
    drawn.put_str(0, 0, "│日x本", red);
    drawn.put_str(0, 1,
                  "│e\xCC\x81"
                  "ab │",
                  {});
    const Rect box{0, 0, 6, 2};
    std::vector<Cell> kept;
    drawn.copy_to(box, kept);
    // 6 columns by 2 rows, with the right half of each wide character counted as a cell of its
    // own.
    ASSERT_EQ(kept.size(), 12u);

    // Over other content, wide characters crossing the box's edges included.
    Buffer other(8, 3);
    // In the first row 語 sits in cells 6 and 7, clear of the box, and survives. In the second it
    // sits in cells 5 and 6, across the box's right edge, and is cut.
    other.put_str(0, 0, "ab日本語", {});
    other.put_str(0, 1, "a日本語", {});
    other.paste(box, kept);
    EXPECT_TRUE(other.same_cells(drawn, box));
    EXPECT_EQ(row(other, 0), "│日x本語");
    EXPECT_EQ(row(other, 1),
              "│e\xCC\x81"
              "ab │  ");
    // 語 lost its left half to the box: its right half is a blank now.
    EXPECT_FALSE(other.at(6, 1).is_continuation());
    EXPECT_EQ(other.at(6, 1).symbol, " ");
    // Over the full width the buffers differ: 語 is still in the first row here, where drawn has
    // blanks.
    EXPECT_FALSE(other.same_cells(drawn, Rect{0, 0, 8, 2}));

    // Kept from another size: nothing happens.
    Buffer small(8, 3);
    // This area has 10 cells and kept has 12, so the paste must leave the buffer as it was.
    small.paste(Rect{0, 0, 5, 2}, kept);
    EXPECT_TRUE(small.same_cells(Buffer(8, 3), small.area()));
    // same_cells sees colours and boldness as well as symbols.
    Buffer restyled = drawn;
    // Changes only the background under the right half of 日, so the symbols still match and the
    // colour alone makes the comparison fail.
    restyled.set_style(Rect{2, 0, 1, 1}, Style{}.with_bg(Color::indexed(5)));
    EXPECT_FALSE(restyled.same_cells(drawn, box));
    EXPECT_TRUE(restyled.same_cells(drawn, Rect{0, 1, 8, 2}));
}

// Styles are laid over what a cell already has, so text drawn with only boldness set keeps the
// colours put there earlier.
TEST(BufferStyle, UnsetMembersKeepTheCellsValues) {
    Buffer b(3, 1);
    const Color red = Color::indexed(1), blue = Color::rgb(0, 0, 255);
    b.set_style(b.area(), Style::colors(red, blue));
    b.put_str(0, 0, "ab", Style{}.with_bold());
    EXPECT_EQ(b.at(0, 0).fg, red);
    EXPECT_EQ(b.at(0, 0).bg, blue);
    EXPECT_TRUE(b.at(0, 0).bold);
    EXPECT_FALSE(b.at(2, 0).bold);
    // with_bold(false) is a set value and turns boldness off, unlike a style that leaves it out.
    // The background is left out here and stays blue.
    b.put_str(1, 0, "c", Style::fg_only(blue).with_bold(false));
    EXPECT_EQ(b.at(1, 0).fg, blue);
    EXPECT_EQ(b.at(1, 0).bg, blue);
    EXPECT_FALSE(b.at(1, 0).bold);
    // The area reaches past the 3 by 1 buffer and is clipped to cell 2. Clearing resets colours
    // too, so the cell equals a default one.
    b.clear(Rect{2, 0, 5, 5});
    EXPECT_EQ(b.at(2, 0), Cell{});
    EXPECT_EQ(b.at(1, 0).symbol, "c");
}

TEST(BufferStyle, ThemeColoursConvertAsTheyAre) {
    // A type local to this test converts as well, which shows that Color goes by the members kind,
    // index, r, g and b and not by a particular theme type.
    struct ThemeLike {
        enum class Kind : uint8_t { Default, Indexed, Rgb };
        Kind kind = Kind::Default;
        uint8_t index = 0, r = 0, g = 0, b = 0;
    };
    EXPECT_EQ(Color(ThemeLike{ThemeLike::Kind::Rgb, 0, 1, 2, 3}), Color::rgb(1, 2, 3));
    EXPECT_EQ(Color(ThemeLike{ThemeLike::Kind::Indexed, 9, 0, 0, 0}), Color::indexed(9));
    EXPECT_EQ(Color(ThemeLike{}), Color::reset());
    EXPECT_EQ(Color::hex(0x15100b), Color::rgb(0x15, 0x10, 0x0b));
}

// The title is written over the top border from column 1: "FILTERS" takes columns 1 to 7, so
// column 8 is border again and not bold. The returned area is the box less one cell on each side.
TEST(Widgets, BoxWithTitleAndInside) {
    Buffer b(10, 4);
    Rect inner = draw_box(b, b.area(), "FILTERS", Style{}, Style{}.with_bold());
    EXPECT_EQ(inner, (Rect{1, 1, 8, 2}));
    EXPECT_EQ(row(b, 0), "┌FILTERS─┐");
    EXPECT_EQ(row(b, 1), "│        │");
    EXPECT_EQ(row(b, 3), "└────────┘");
    EXPECT_TRUE(b.at(1, 0).bold);
    EXPECT_FALSE(b.at(8, 0).bold);

    // Six columns leave four for the title between the corners, so it is cut to "a lo" and the
    // right corner survives.
    Buffer small(6, 3);
    draw_box(small, small.area(), "a long title", Style::fg_only(Color::indexed(3)));
    EXPECT_EQ(row(small, 0), "┌a lo┐");
    EXPECT_EQ(small.at(0, 0).fg, Color::indexed(3));
    EXPECT_EQ(small.at(1, 0).fg,
              Color::indexed(3));  // the title's Style{} keeps the border's colour

    // A box of one cell has no inside, and callers get an empty area back.
    Buffer tiny(1, 1);
    EXPECT_TRUE(draw_box(tiny, tiny.area(), "x").empty());
}

TEST(Widgets, LineOfSpansCutAtTheEdge) {
    Buffer b(8, 1);
    const Color dim = Color::indexed(8);
    Line line;
    line.add("ab", Style{}.with_bold()).add("日本", Style::fg_only(dim)).add("xyz");
    // 2 + 4 + 3 cells, counted in full although only 7 fit below; the draw then shows "ab", "日本"
    // and the first letter of "xyz".
    EXPECT_EQ(line.width(), 9);
    EXPECT_EQ(draw_line(b, Rect{1, 0, 7, 1}, line), 7);
    EXPECT_EQ(row(b, 0), " ab日本x");
    EXPECT_TRUE(b.at(1, 0).bold);
    EXPECT_EQ(b.at(3, 0).fg, dim);
    // The first span's boldness does not carry over into the last one.
    EXPECT_FALSE(b.at(7, 0).bold);

    // A wide character that does not fit ends the line: nothing narrow slips
    // into the cell it leaves free.
    Buffer c(4, 1);
    Line cut;
    cut.add("abc").add("日").add("x");
    // "abc" leaves one cell and 日 needs two. The "x" would fit there but is not drawn, and only 3
    // cells count as used.
    EXPECT_EQ(draw_line(c, c.area(), cut), 3);
    EXPECT_EQ(row(c, 0), "abc ");
}

TEST(Widgets, ListHighlightsItsRowOverTheFullWidth) {
    Buffer b(6, 3);
    const Color bg = Color::indexed(0), accent = Color::indexed(3), fg = Color::indexed(15);
    std::vector<Line> rows = {Line("one", Style::fg_only(fg)), Line("two", Style::fg_only(fg)),
                              Line("three", Style::fg_only(fg)), Line("four")};
    // The area has three rows, so the fourth line is not drawn. Row 1 is the highlighted one.
    draw_list(b, Rect{1, 0, 5, 3}, rows, 1, Style::colors(bg, accent).with_bold());
    EXPECT_EQ(b.text(b.area()), " one  \n two  \n three");
    // Covers the cells behind "two" as well, and the highlight's foreground wins over the line's
    // own colour.
    for (uint16_t x = 1; x < 6; ++x) {
        EXPECT_EQ(b.at(x, 1).fg, bg);
        EXPECT_EQ(b.at(x, 1).bg, accent);
        EXPECT_TRUE(b.at(x, 1).bold);
    }
    EXPECT_EQ(b.at(0, 1).bg, Color::reset());  // outside the list
    EXPECT_EQ(b.at(1, 0).fg, fg);
}
