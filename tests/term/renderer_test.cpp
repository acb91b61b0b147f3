/*
 * Checks the bytes sent to the terminal when one frame replaces another. write_diff gets two
 * buffers drawn by hand and must produce exactly the expected moves, colour codes and text. Screen
 * is then driven through a run of frames in which each output depends on the frames before it. The
 * last test draws text full of control bytes, which must not come out as such.
 */
#include "app/term/renderer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvane::term;

namespace {

std::string diff(const Buffer& prev, const Buffer& next) {
    std::string out;
    write_diff(prev, next, out);
    return out;
}

// Readable form of escape bytes in failure messages.
std::string visible(const std::string& s) {
    // Both sides of a comparison have to go through this, or equal output would look different.
    std::string out;
    for (char c : s) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return out;
}

}  // namespace

TEST(DiffWriter, WritesExactlyTheChangedCells) {
    struct Case {
        const char* name;
        // Draws the old frame, as after draws the new one; a null function leaves its buffer
        // blank.
        std::function<void(Buffer&)> before;
        std::function<void(Buffer&)> after;
        std::string want;
    };
    // Some rows capture this by reference, so it has to outlive the loop that runs them.
    const Color red = Color::indexed(1);
    // Moves count from 1 with the row first, so cell (1, 0) is reached with 1;2H. Output that is
    // not empty ends with a reset, and the next diff relies on that: text in default colours is
    // expected without any colour code before it.
    const std::vector<Case> cases = {
        {"unchanged frame writes nothing", [](Buffer& b) { b.put_str(0, 0, "abc", {}); },
         [](Buffer& b) { b.put_str(0, 0, "abc", {}); }, ""},
        {"one cell, RGB foreground", nullptr,
         [](Buffer& b) { b.put_str(1, 0, "a", Style::fg_only(Color::rgb(1, 2, 3))); },
         "\x1b[1;2H\x1b[38;2;1;2;3ma\x1b[0m"},
        {"RGB background", nullptr,
         [](Buffer& b) { b.put_str(0, 0, "a", Style{}.with_bg(Color::hex(0xff8a3d))); },
         "\x1b[1;1H\x1b[48;2;255;138;61ma\x1b[0m"},
        {"adjacent cells need one move", nullptr, [](Buffer& b) { b.put_str(0, 1, "ab", {}); },
         "\x1b[2;1Hab\x1b[0m"},
        {"a long gap needs a second move", nullptr,
         [](Buffer& b) {
             b.put_str(0, 0, "a", {});
             // Cells 1 to 5 are unchanged and are jumped. In the next case the gap is only two
             // cells, and they are written as spaces.
             b.put_str(6, 0, "b", {});
         },
         "\x1b[1;1Ha\x1b[1;7Hb\x1b[0m"},
        {"a short gap in the same colours is written through", nullptr,
         [](Buffer& b) {
             b.put_str(0, 0, "a", {});
             b.put_str(3, 0, "b", {});
         },
         "\x1b[1;1Ha  b\x1b[0m"},
        {"a short gap in other colours is jumped",
         [](Buffer& b) { b.put_str(1, 0, "xy", Style::fg_only(Color::indexed(2))); },
         [](Buffer& b) {
             b.put_str(0, 0, "a", {});
             // The same two cells as in the old frame. Writing them through would mean setting
             // colour 2 and undoing it again, so a move to column 4 is expected.
             b.put_str(1, 0, "xy", Style::fg_only(Color::indexed(2)));
             b.put_str(3, 0, "b", {});
         },
         "\x1b[1;1Ha\x1b[1;4Hb\x1b[0m"},
        {"a space shows only its background",
         [](Buffer& b) {
             b.put_str(0, 0, " ", Style::colors(Color::indexed(1), Color::indexed(4)));
         },
         [](Buffer& b) {
             // Foreground and bold both differ from the old frame, but neither shows on a space,
             // and background 4 is the same, so nothing is written.
             b.put_str(0, 0, " ", Style::colors(Color::indexed(2), Color::indexed(4)).with_bold());
         },
         ""},
        {"spaces keep the foreground on", nullptr,
         [&](Buffer& b) { b.put_str(0, 0, "x x", Style::fg_only(red)); },
         "\x1b[1;1H\x1b[31mx x\x1b[0m"},
        {"palette colours and bold in one SGR", nullptr,
         [](Buffer& b) {
             // Foregrounds 0 to 7 are codes 30 to 37 and 8 to 15 are 90 to 97, and a background
             // adds 10. Background 9 is therefore 90 + 1 + 10 = 101.
             b.put_str(0, 0, "x", Style::colors(Color::indexed(1), Color::indexed(9)).with_bold());
         },
         "\x1b[1;1H\x1b[1;31;101mx\x1b[0m"},
        {"all palette codes", nullptr,
         [](Buffer& b) {
             // The four cells use 0, 7, 8 and 15, the ends of both code ranges, once as foreground
             // and once as background.
             b.put_str(0, 0, "a", Style::colors(Color::indexed(0), Color::indexed(7)));
             b.put_str(1, 0, "b", Style::colors(Color::indexed(8), Color::indexed(15)));
             b.put_str(2, 0, "c", Style::colors(Color::indexed(7), Color::indexed(0)));
             b.put_str(3, 0, "d", Style::colors(Color::indexed(15), Color::indexed(8)));
         },
         "\x1b[1;1H\x1b[30;47ma\x1b[90;107mb\x1b[37;40mc\x1b[97;100md\x1b[0m"},
        {"back to the default colour and not bold", nullptr,
         [&](Buffer& b) {
             b.put_str(0, 0, "x", Style::colors(red, red).with_bold());
             // Only what was on is undone: 22 ends bold, 39 and 49 return to the default
             // foreground and background.
             b.put_str(1, 0, "y", {});
         },
         "\x1b[1;1H\x1b[1;31;41mx\x1b[22;39;49my\x1b[0m"},
        {"same attributes are not repeated", nullptr,
         [&](Buffer& b) { b.put_str(0, 0, "xy", Style::fg_only(red)); },
         "\x1b[1;1H\x1b[31mxy\x1b[0m"},
        {"wide character moves the cursor by two", nullptr,
         [](Buffer& b) { b.put_str(0, 0, "日x", {}); }, "\x1b[1;1H日x\x1b[0m"},
        {"wide character replaced by narrow ones", [](Buffer& b) { b.put_str(0, 0, "日", {}); },
         [](Buffer& b) { b.put_str(0, 0, "ab", {}); }, "\x1b[1;1Hab\x1b[0m"},
        {"narrow characters replaced by a wide one", [](Buffer& b) { b.put_str(0, 0, "ab", {}); },
         [](Buffer& b) { b.put_str(0, 0, "日", {}); }, "\x1b[1;1H日\x1b[0m"},
        {"erased text becomes spaces", [](Buffer& b) { b.put_str(1, 1, "ab", {}); }, [](Buffer&) {},
         "\x1b[2;2H  \x1b[0m"},
        {"colour change only", [](Buffer& b) { b.put_str(0, 0, "a", {}); },
         [&](Buffer& b) { b.put_str(0, 0, "a", Style::fg_only(red)); },
         "\x1b[1;1H\x1b[31ma\x1b[0m"},
        {"next line starts with a move", nullptr,
         [](Buffer& b) {
             b.put_str(3, 0, "a", {});
             b.put_str(0, 1, "b", {});
         },
         "\x1b[1;4Ha\x1b[2;1Hb\x1b[0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer prev(8, 2), next(8, 2);
        if (c.before) c.before(prev);
        if (c.after) c.after(next);
        EXPECT_EQ(visible(diff(prev, next)), visible(c.want));
    }
}

TEST(DiffWriter, ScreenRedrawsInFullWhenNeededAndOnlyChangesOtherwise) {
    Screen screen;
    // Draws one frame and returns what the terminal would get. All calls share the same screen, so
    // the order of the checks below matters.
    auto frame = [&](uint16_t w, uint16_t h, const std::string& text) {
        Buffer& b = screen.begin(w, h);
        b.put_str(0, 0, text, {});
        std::string out;
        screen.finish(out);
        return visible(out);
    };
    // Nothing has been drawn yet, so a reset and a clear come first. The blank third cell is not
    // written, as the clear already covers it.
    EXPECT_EQ(frame(3, 1, "ab"), visible("\x1b[0m\x1b[2J\x1b[1;1Hab\x1b[0m"));
    EXPECT_EQ(frame(3, 1, "ab"), "");
    EXPECT_EQ(frame(3, 1, "ac"), visible("\x1b[1;2Hc\x1b[0m"));
    EXPECT_EQ(frame(3, 1, "ac"), "");
    // A resize clears the screen and draws everything again.
    EXPECT_EQ(frame(4, 1, "ac"), visible("\x1b[0m\x1b[2J\x1b[1;1Hac\x1b[0m"));
    // Size and text stay the same, so only this call can cause the next full redraw. The frame
    // after that is empty again, so it works for one frame only.
    screen.invalidate();
    EXPECT_EQ(frame(4, 1, "ac"), visible("\x1b[0m\x1b[2J\x1b[1;1Hac\x1b[0m"));
    EXPECT_EQ(frame(4, 1, "ac"), "");
    // Each frame starts blank: what is not drawn again is erased.
    EXPECT_EQ(frame(4, 1, "a"), visible("\x1b[1;2H \x1b[0m"));

    // Uncleared, the buffer holds the frame before the last one, and blanks
    // after a change of size; the diff is taken all the same.
    Buffer& old = screen.begin_uncleared(4, 1);
    // The last frame was "a" and the one before it "ac", and two buffers take turns.
    EXPECT_EQ(old.line_text(0), "ac  ");
    old.put_str(0, 0, "xy", {});
    std::string out;
    screen.finish(out);
    EXPECT_EQ(visible(out), visible("\x1b[1;1Hxy\x1b[0m"));
    // The frame "xy" was shown last, so the buffer handed back now is the one with "a".
    EXPECT_EQ(screen.begin_uncleared(4, 1).line_text(0), "a   ");
    EXPECT_EQ(screen.begin_uncleared(5, 1).line_text(0), "     ");
}

TEST(DiffWriter, NoControlBytesFromTextReachTheOutput) {
    Screen screen;
    Buffer& b = screen.begin(20, 1);
    // A title change, a clear, a C1 control in UTF-8 and a line break, each of which could act on
    // the terminal if passed on. The literal is split because the hex escape would otherwise take
    // in the digit 1.
    b.put_str(0, 0,
              "x\x1b]0;title\x07\x1b[2J\xC2\x9B"
              "1m\r\n",
              {});
    std::string out;
    screen.finish(out);
    // The only ESC bytes are the writer's own: reset, clear, move, reset.
    std::string expected_prefix = "\x1b[0m\x1b[2J\x1b[1;1Hx";
    ASSERT_EQ(out.substr(0, expected_prefix.size()), expected_prefix);
    // Cuts off the prefix and the 4 bytes of the closing reset, so the body should hold no ESC at
    // all.
    std::string body = out.substr(expected_prefix.size(), out.size() - expected_prefix.size() - 4);
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, and so count
    // as below 0x20.
    for (char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << visible(out);
    EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
}
