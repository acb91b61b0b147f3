// Time-shift: pause, seeks, keeping songs, recording, the song list and the
// engine's view and notices, each with a station heard and without.

#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using audio::SongMark;
using audio::Status;
using To = audio::Seek::To;
namespace status = audio::status;

// Feeds time-shift messages through case tables: pausing and seeking, keeping and recording songs,
// the song list, and what the engine reports back. The helpers stack up: playing() starts a
// station under this name with a buffer of three songs, and list_on() calls playing() and then
// opens the song list. A request either leaves as an effect for the engine or is answered with a
// notice, while a msg::Timeshift replaces the view the model holds. Keep and record effects carry
// the station name, which is why the expected ones repeat it.
constexpr const char* kStation = "Radio One";

// Three songs in the buffer, the second one heard; the first one kept.
std::vector<SongMark> three_marks() {
    // Marks run from oldest to newest. The third field is the start within the buffer that playing
    // from the list seeks to, 400,000 for id 13. The last two flags are kept and playing, so id 11
    // is kept and id 12 is heard. Cases below rely on these ids, flags and positions, also by
    // index.
    return {
        SongMark{11, 1'700'000'000'000, 0, "A - First", true, false},
        SongMark{12, 1'700'000'200'000, 200'000, "B - Second", false, true},
        SongMark{13, 1'700'000'400'000, 400'000, "C - Third", false, false},
    };
}

// A station plays with `behind_ms` of the buffer behind live.
auto playing(int64_t behind_ms = 0, bool paused = false) {
    return [=](Model& m) {
        update::play_row(m, row("one", kStation));
        // The status and buffer are set after play_row, so a case starts from these values
        // whatever play_row left there.
        m.status = Status(status::Playing{44100, 2, "B - Second"});
        m.timeshift.available = true;
        m.timeshift.paused = paused;
        m.timeshift.behind_ms = behind_ms;
        m.timeshift.length_ms = 600'000;
        // Length, position and distance from live have to agree: 120,000 behind in a buffer of
        // 600,000 puts the position at 480,000.
        m.timeshift.position_ms = 600'000 - behind_ms;
        m.timeshift.marks = three_marks();
    };
}

// The song list open with its cursor on mark `id`.
auto list_on(uint64_t id) {
    return [id](Model& m) {
        playing()(m);
        m.overlay = model::Overlay::SongList;
        // The id is not checked against the marks, so list_on(99) gives a cursor whose song is not
        // in the buffer.
        m.song_list_mark = id;
    };
}

auto says(std::string text) {
    return [text](const Model& m) {
        EXPECT_EQ(m.notice, text);
        // The notice must last until five seconds after t0, so both its text and its expiry are
        // pinned.
        EXPECT_EQ(m.notice_until, t0 + std::chrono::seconds(5));
    };
}

auto no_notice() {
    return [](const Model& m) { EXPECT_FALSE(m.notice); };
}

// The amount stays 0 for targets that need none, such as Live or NextSong. By takes a signed
// offset and Position a place in the buffer.
Effect seek(To to, int64_t ms = 0) { return effect::Seek{{to, ms}}; }

// Whether a seek goes forward depends on the distance from live: next song at 400 ms behind still
// answers "already live", while at 30,000 ms it is sent on. Being paused lifts that, so Live is
// sent even at 0 behind. Seeking back is sent at live too.
TEST(UpdateTimeshift, PauseAndSeek) {
    run_cases({
        {"pause while a station plays",
         playing(),
         msg::TogglePause{},
         no_notice(),
         {effect::Pause{true}}},
        {"resume when paused",
         playing(5000, true),
         msg::TogglePause{},
         nullptr,
         {effect::Pause{false}}},
        {"resume even when the status moved on",
         [](Model& m) {
             playing(5000, true)(m);
             // The status is no longer Playing, yet the toggle must still resume: the paused flag
             // decides that, or a listener could not get out of a pause while the stream buffers.
             m.status = Status(status::Buffering{});
         },
         msg::TogglePause{},
         nullptr,
         {effect::Pause{false}}},
        {"pause while connecting again",
         [](Model& m) {
             playing()(m);
             // A station that is reconnecting still counts as heard, so pausing is allowed, unlike
             // after the Error status below.
             m.status = Status(status::Reconnecting{1, "dropped"});
         },
         msg::TogglePause{},
         nullptr,
         {effect::Pause{true}}},
        {"nothing plays: pause says so",
         nullptr,
         msg::TogglePause{},
         says("nothing is playing"),
         {}},
        {"a failed station is not heard",
         [](Model& m) {
             playing()(m);
             // The station is still set from playing(), so the refusal has to come from the
             // status.
             m.status = Status(status::Error{"gone"});
         },
         msg::TogglePause{},
         says("nothing is playing"),
         {}},
        {"back 10 s at live",
         playing(),
         msg::Seek{{To::By, -10000}},
         no_notice(),
         {seek(To::By, -10000)}},
        {"forward 60 s while behind",
         playing(120'000),
         msg::Seek{{To::By, 60000}},
         nullptr,
         {seek(To::By, 60000)}},
        {"previous song",
         playing(),
         msg::Seek{{To::PreviousSong}},
         nullptr,
         {seek(To::PreviousSong)}},
        {"next song while behind",
         playing(30'000),
         msg::Seek{{To::NextSong}},
         nullptr,
         {seek(To::NextSong)}},
        {"live while paused at live",
         playing(0, true),
         msg::Seek{{To::Live}},
         nullptr,
         {seek(To::Live)}},
        {"forward at live goes nowhere",
         playing(),
         msg::Seek{{To::By, 10000}},
         says("already live"),
         {}},
        {"so does next song", playing(400), msg::Seek{{To::NextSong}}, says("already live"), {}},
        {"and live", playing(), msg::Seek{{To::Live}}, says("already live"), {}},
        {"an empty buffer has nothing to seek in",
         [](Model& m) {
             playing()(m);
             // Puts back a default view while the station plays on, so the answer must be the one
             // about the empty buffer and not "nothing is playing".
             m.timeshift = audio::TimeshiftView{};
         },
         msg::Seek{{To::By, -10000}},
         says("nothing to seek in: time-shift holds nothing"),
         {}},
        {"nothing plays: seeking says so",
         nullptr,
         msg::Seek{{To::By, -60000}},
         says("nothing is playing"),
         {}},
    });
}

// Without the list open the effect names no song id, leaving nullopt to stand for the song heard;
// with the list open it carries the id under the cursor. A song already marked kept gets a notice
// and no effect.
TEST(UpdateTimeshift, KeepAndRecord) {
    run_cases({
        {"keep the song heard",
         playing(),
         msg::KeepSong{},
         no_notice(),
         {effect::KeepSong{{std::nullopt, kStation}}}},
        {"the song heard is kept already",
         [](Model& m) {
             playing()(m);
             // Index 1 is the mark flagged as playing, so this is the song that a keep without the
             // list refers to.
             m.timeshift.marks[1].kept = true;
         },
         msg::KeepSong{},
         says("already kept: B - Second"),
         {}},
        {"a song heard before any mark",
         [](Model& m) {
             playing()(m);
             // With no marks there is no kept flag to consult, so the request still goes out. With
             // the list open, the same empty buffer gives "no song to keep" instead.
             m.timeshift.marks.clear();
         },
         msg::KeepSong{},
         nullptr,
         {effect::KeepSong{{std::nullopt, kStation}}}},
        {"nothing plays: keep says so", nullptr, msg::KeepSong{}, says("nothing is playing"), {}},
        {"the song list keeps the song under its cursor",
         list_on(13),
         msg::KeepSong{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::SongList); },
         {effect::KeepSong{{13, kStation}}}},
        {"not twice", list_on(11), msg::KeepSong{}, says("already kept: A - First"), {}},
        {"a list with no songs",
         [](Model& m) {
             list_on(11)(m);
             m.timeshift.marks.clear();
         },
         msg::KeepSong{},
         says("no song to keep"),
         {}},
        {"record on",
         playing(),
         msg::ToggleRecording{},
         nullptr,
         {effect::SetRecording{{true, kStation}}}},
        {"record off",
         [](Model& m) {
             playing()(m);
             // The toggle sends the opposite of this flag, so recording set to true gives an
             // effect with false. Turning off works even with no station, and then the name is
             // empty.
             m.timeshift.recording = true;
         },
         msg::ToggleRecording{},
         nullptr,
         {effect::SetRecording{{false, kStation}}}},
        {"record off needs no station",
         [](Model& m) { m.timeshift.recording = true; },
         msg::ToggleRecording{},
         no_notice(),
         {effect::SetRecording{{false, ""}}}},
        {"nothing plays: record says so",
         nullptr,
         msg::ToggleRecording{},
         says("nothing is playing"),
         {}},
    });
}

TEST(UpdateTimeshift, SongList) {
    // Takes an optional so the same check can also express that no mark is selected.
    auto cursor_on = [](std::optional<uint64_t> id) {
        return [id](const Model& m) { EXPECT_EQ(m.song_list_mark, id); };
    };
    auto open_on = [](std::optional<uint64_t> id) {
        return [id](const Model& m) {
            EXPECT_EQ(m.overlay, model::Overlay::SongList);
            EXPECT_EQ(m.song_list_mark, id);
        };
    };
    run_cases({
        {"opens on the song heard", playing(), msg::ToggleSongList{}, open_on(12), {}},
        {"else on the newest",
         [](Model& m) {
             playing()(m);
             // With no mark playing, the cursor falls back to the newest, id 13, and not to the
             // first in the list.
             m.timeshift.marks[1].playing = false;
         },
         msg::ToggleSongList{},
         open_on(13),
         {}},
        {"a stale cursor is not kept",
         [](Model& m) {
             playing()(m);
             // Leaves a cursor from an earlier visit on a song that is still in the buffer;
             // opening must choose afresh and land on 12.
             m.song_list_mark = 11;
         },
         msg::ToggleSongList{},
         open_on(12),
         {}},
        {"opens empty with nothing heard",
         nullptr,
         msg::ToggleSongList{},
         open_on(std::nullopt),
         {}},
        {"the key again closes it",
         list_on(12),
         msg::ToggleSongList{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::None); },
         {}},
        {"down", list_on(12), msg::SongListMove{true}, cursor_on(13), {}},
        {"down stops at the newest", list_on(13), msg::SongListMove{true}, cursor_on(13), {}},
        {"up", list_on(12), msg::SongListMove{false}, cursor_on(11), {}},
        {"up stops at the oldest", list_on(11), msg::SongListMove{false}, cursor_on(11), {}},
        {"a cursor gone goes to the song heard",
         list_on(99),
         msg::SongListMove{true},
         cursor_on(12),
         {}},
        {"enter plays from the song's start and closes",
         list_on(13),
         msg::SongListPlay{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::None); },
         {seek(To::Position, 400'000)}},
        {"enter on nothing",
         [](Model& m) {
             list_on(13)(m);
             // With nothing to play, no seek is sent and the list stays open, whereas a successful
             // play closes it.
             m.timeshift.marks.clear();
         },
         msg::SongListPlay{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::SongList); },
         {}},
    });
}

// A new view can drop the song under the cursor, so the cursor is checked again on each arrival:
// it stays if its id is still there, else moves to a remaining mark, or to none when the buffer is
// empty.
TEST(UpdateTimeshift, EngineViewAndNotices) {
    audio::TimeshiftView later;
    later.available = true;
    later.behind_ms = 42'000;
    later.marks = three_marks();
    // Leaves ids 12 and 13, so a cursor on 11 has lost its song and one on 13 has not.
    later.marks.erase(later.marks.begin());  // the oldest fell out of the buffer
    run_cases({
        {"the view is kept as it came",
         playing(),
         msg::Timeshift{later},
         [later](const Model& m) { EXPECT_EQ(m.timeshift, later); },
         {}},
        {"a cursor whose song fell out moves to the oldest left",
         list_on(11),
         msg::Timeshift{later},
         [](const Model& m) { EXPECT_EQ(m.song_list_mark, 12u); },
         {}},
        {"a cursor on a song still there stays",
         list_on(13),
         msg::Timeshift{later},
         [](const Model& m) { EXPECT_EQ(m.song_list_mark, 13u); },
         {}},
        {"the first songs place an empty cursor",
         [](Model& m) { m.overlay = model::Overlay::SongList; },
         msg::Timeshift{later},
         [](const Model& m) { EXPECT_EQ(m.song_list_mark, 12u); },
         {}},
        {"the buffer emptied: no cursor",
         list_on(12),
         msg::Timeshift{audio::TimeshiftView{}},
         [](const Model& m) { EXPECT_EQ(m.song_list_mark, std::nullopt); },
         {}},
        {"a notice of the engine",
         nullptr,
         msg::EngineNotice{{audio::EngineNotice::Kind::Kept, "kept A - First.mp3"}},
         says("kept A - First.mp3"),
         {}},
        {"time-shift turned off",
         playing(),
         msg::EngineNotice{
             {audio::EngineNotice::Kind::TimeshiftOff, "time-shift off: No space left on device"}},
         says("time-shift off: No space left on device"),
         {}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
