// The song list overlay: its rows (local time, kept, title), the song heard
// and the cursor, the status line, an empty buffer, hostile titles, and a
// long list following the cursor.

#include "app/tui/view/song_list.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "app/tui/view/frame.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace song_list = tui::view::song_list;

namespace {

// The process's time zone set for one test, and put back after it.
class ZoneFor {
public:
    // setenv may overwrite the memory that getenv points to, so the old value is copied first.
    // tzset then makes the C library take up the new zone. The environment belongs to the whole
    // process, so the object needs a name and must live as long as local times are being made.
    explicit ZoneFor(const char* zone) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ and an empty one are different states, which is why the old value is optional:
    // without one, the variable is removed again instead of being set.
    ~ZoneFor() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the zone back a second time, when its own life ends.
    ZoneFor(const ZoneFor&) = delete;
    ZoneFor& operator=(const ZoneFor&) = delete;

private:
    std::optional<std::string> saved_;
};

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kClock = 1'700'000'000'000;

audio::SongMark mark(uint64_t id, int64_t clock_ms, std::string title, bool kept = false,
                     bool playing = false) {
    // The third value follows from the id, 12 giving 12'000, so marks made with rising ids rise in
    // it too.
    return audio::SongMark{id, clock_ms, int64_t(id) * 1000, std::move(title), kept, playing};
}

// Gives an open song list over a playing station whose buffer holds 1'725'000 ms, shown as 28:45.
// The cursor is the id of a mark, not its place in the list.
model::Model with_marks(std::vector<audio::SongMark> marks, std::optional<uint64_t> cursor) {
    model::Model m = make_model();
    m.status = audio::status::Playing{44100, 2, std::nullopt};
    m.overlay = model::Overlay::SongList;
    m.timeshift.available = true;
    m.timeshift.length_ms = 1'725'000;
    m.timeshift.marks = std::move(marks);
    m.song_list_mark = cursor;
    return m;
}

// The lines inside the box at `r`, trailing spaces removed.
std::vector<std::string> box_lines(const term::Buffer& b, term::Rect r) {
    std::vector<std::string> out;
    for (uint16_t y = 1; y + 1 < r.height; ++y)
        out.push_back(text_at(b, uint16_t(r.x + 1), uint16_t(r.y + y), uint16_t(r.width - 2)));
    return out;
}

}  // namespace

TEST(SongList, LocalClock) {
    // Berlin is one hour ahead of UTC in November and was at the start of 1970 too, so the epoch
    // reads 01:00:00. The zone comes from the system's time zone data, which must be installed.
    ZoneFor zone("Europe/Berlin");
    EXPECT_EQ(song_list::local_clock(kClock), "23:13:20");
    EXPECT_EQ(song_list::local_clock(kClock + 999), "23:13:20");
    EXPECT_EQ(song_list::local_clock(0), "01:00:00");
}

TEST(SongList, RowTexts) {
    ZoneFor zone("UTC");
    const theme::Glyphs unicode = theme::Glyphs::unicode(true);
    const theme::Glyphs ascii = theme::Glyphs::ascii();
    struct Case {
        const char* what;
        audio::SongMark mark;
        // This is a reference, so the two glyph sets above must outlive the cases.
        const theme::Glyphs& glyphs;
        std::string want;
    };
    // A row has two cells for the mark of the song heard, eight for the time, then "kept" or four
    // blanks between gaps of two, so titles line up either way. A title made of blanks counts as
    // no title.
    const std::vector<Case> cases = {
        {"a song", mark(1, kClock, "Artist - Title"), unicode, "  22:13:20        Artist - Title"},
        {"kept", mark(1, kClock, "A - T", true), unicode, "  22:13:20  kept  A - T"},
        {"heard", mark(1, kClock, "A - T", false, true), unicode, "▶ 22:13:20        A - T"},
        {"heard, ascii", mark(1, kClock, "A - T", true, true), ascii, "> 22:13:20  kept  A - T"},
        {"no title", mark(1, kClock, ""), unicode, "  22:13:20        (no title)"},
        {"blank title", mark(1, kClock, " \t "), unicode, "  22:13:20        (no title)"},
        {"controls are data", mark(1, kClock, "Evil\x1b]0;x\x07\r\nend"), unicode,
         "  22:13:20        Evil" + fffd + "]0;x" + fffd + " end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(song_list::row_text(c.mark, c.glyphs), c.want);
    }
}

TEST(SongList, FullBox) {
    ZoneFor zone("UTC");
    model::Model m = with_marks(
        {
            mark(11, kClock, "A - First", true),
            mark(12, kClock + 200'000, "B - Second", false, true),
            mark(13, kClock + 400'000, "C - Third"),
        },
        13);
    // The distance in the status line comes from this field, 83 s giving 01:23, while the marked
    // row comes from the playing flag of mark 12. The test sets the two separately.
    m.timeshift.behind_ms = 83'000;
    term::Buffer b(80, 24);
    tui::view::draw_frame(m, b);
    const term::Rect r = tui::view::centered(b.area());
    EXPECT_EQ(b.text(term::Rect{r.x, r.y, 26, 1}), "┌songs in the buffer · 3──");
    const std::vector<std::string> lines = box_lines(b, r);
    ASSERT_EQ(lines.size(), 18u);
    expect_lines_at(lines, {
                               {0, "buffer 28:45   heard −01:23 behind live"},
                               {1, ""},
                               {2, "  22:13:20  kept  A - First"},
                               {3, "▶ 22:16:40        B - Second"},
                               {4, "  22:20:00        C - Third"},
                               {5, ""},
                               {17, "↑↓ move   ↵ play from here   w keep   esc close"},
                           });
    const theme::Palette p = palette_of(m);
    // Song rows start three below the box top, after the border, the status line and a blank.
    const uint16_t x = uint16_t(r.x + 1), top = uint16_t(r.y + 3);
    EXPECT_EQ(b.at(x, top).fg, tc(p.fg)) << "a row";
    EXPECT_EQ(b.at(x, uint16_t(top + 1)).fg, tc(p.accent)) << "the song heard";
    EXPECT_EQ(b.at(x, uint16_t(top + 2)).bg, tc(p.accent)) << "the cursor row";
    EXPECT_EQ(b.at(x, uint16_t(top + 2)).fg, tc(p.bg));
    expect_no_controls(b);
}

TEST(SongList, StatusLineAndEmptyBuffer) {
    model::Model m = with_marks({}, std::nullopt);
    EXPECT_EQ(song_list::status_text(m), "buffer 28:45   heard live");
    m.timeshift.paused = true;
    m.timeshift.behind_ms = 42'000;
    EXPECT_EQ(song_list::status_text(m), "buffer 28:45   heard paused, −00:42 behind live");

    term::Buffer b(80, 24);
    tui::view::draw_frame(m, b);
    const term::Rect r = tui::view::centered(b.area());
    EXPECT_EQ(b.text(term::Rect{r.x, r.y, 26, 1}), "┌songs in the buffer · 0──");
    std::vector<std::string> lines = box_lines(b, r);
    EXPECT_EQ(lines[9], "   no songs yet: each new title starts one");

    m.timeshift = audio::TimeshiftView{};
    EXPECT_EQ(song_list::status_text(m), "the buffer is empty");
    // A new buffer keeps text left from the first drawing from meeting the expectations below.
    b = term::Buffer(80, 24);
    tui::view::draw_frame(m, b);
    lines = box_lines(b, r);
    EXPECT_EQ(lines[0], "the buffer is empty");
    EXPECT_EQ(lines[9], "   time-shift holds nothing: play a station to fill it");
}

TEST(SongList, ALongListFollowsTheCursor) {
    ZoneFor zone("UTC");
    std::vector<audio::SongMark> marks;
    for (uint64_t i = 0; i < 40; ++i)
        marks.push_back(mark(100 + i, kClock + int64_t(i) * 1000, "Song " + std::to_string(i)));
    // Ids start at 100, so cursor 130 is song 30. With seven rows above it in a window of 15, the
    // first song shown is 30 - 7 = 23 and the last is 37.
    model::Model m = with_marks(std::move(marks), 130);
    term::Buffer b(80, 24);
    tui::view::draw_frame(m, b);
    const term::Rect r = tui::view::centered(b.area());
    const std::vector<std::string> lines = box_lines(b, r);
    // 15 rows between the status and the keys; the cursor's in the middle.
    EXPECT_EQ(lines[2], "  22:13:43        Song 23");
    EXPECT_EQ(lines[9], "  22:13:50        Song 30");
    EXPECT_EQ(lines[16], "  22:13:57        Song 37");
    EXPECT_EQ(b.at(uint16_t(r.x + 1), uint16_t(r.y + 10)).bg, tc(palette_of(m).accent));

    // A cursor on a song no longer held highlights nothing.
    m.song_list_mark = 7;
    // Drawing into a new buffer matters here too, as the old one still holds the highlighted row.
    // The rows then checked are the 15 song rows, r.y + 3 to r.y + 17.
    b = term::Buffer(80, 24);
    tui::view::draw_frame(m, b);
    for (uint16_t y = uint16_t(r.y + 3); y < r.y + 18; ++y)
        EXPECT_NE(b.at(uint16_t(r.x + 1), y).bg, tc(palette_of(m).accent)) << y;
}
