// Desktop controls through `update`: media-control calls (MPRIS), the
// messages the mouse produces, the sleep timer on the injected clock, and
// the media state the bus is shown.

#include <cmath>
#include <limits>

#include "app/tui/media_state.hpp"
#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using namespace std::chrono_literals;
namespace media = audio::media;
namespace status = audio::status;

// Wraps a media command in the message that `update` takes, so the tables below can name just the
// command.
msg::Remote remote(media::Command c) { return msg::Remote{std::move(c)}; }

// Rows a..e with d dead, station `playing` (by index) started and `st` the
// engine status.
auto list_playing(size_t playing, size_t selected, audio::Status st = status::Playing{}) {
    // Captures by copy, because the returned setup runs later, after the arguments are gone. The
    // status is assigned after play_row, so `st` is what the tested message meets, whatever
    // starting the station set.
    return [=](Model& m) {
        auto rows = rows_abc(5);
        rows[3].hidden = true;
        // with_rows takes its own copy of the list, which leaves `rows` intact for play_row on the
        // next line.
        m = with_rows(rows, selected);
        update::play_row(m, rows[playing]);
        m.status = st;
    };
}

// Rebuilds row i of the list that list_playing uses, with the same dead row at index 3. Keep the
// two in step, or the expected effects will no longer match the rows in the model.
StationRow at(size_t i) {
    auto rows = rows_abc(5);
    rows[3].hidden = true;
    return rows[i];
}

// Play prefers the station last started: with row 2 started and the cursor on 0, row 2 starts and
// the cursor stays. Only with nothing started does the cursor row count, and with no rows either
// there is no effect. Play-pause goes by the engine status: Playing and Buffering lead to Stop,
// Idle and Error to a new start.
TEST(UpdateRemote, PlayPauseStopAndQuit) {
    const StationRow c = at(2);
    run_cases({
        {"play: the station last started, even with the cursor elsewhere",
         list_playing(2, 0, status::Idle{}),
         remote(media::cmd::Play{}),
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 0u); },
         {effect::Play{c.url, c.uuid}, effect::RecordHistory{c.uuid}, effect::SaveLists{}}},
        {"play with nothing started: the cursor row",
         [](Model& m) { m = with_rows(rows_abc(3), 1); }, remote(media::cmd::Play{}),
         [](const Model& m) { EXPECT_EQ(m.now_playing.uuid, "b"); }, start_effects(rows_abc(3)[1])},
        {"play with nothing at all", nullptr, remote(media::cmd::Play{}), nullptr, {}},
        {"play-pause while playing stops",
         list_playing(2, 2),
         remote(media::cmd::PlayPause{}),
         [](const Model& m) { EXPECT_EQ(media::playback_of(m.status), media::Playback::Stopped); },
         {effect::Stop{}}},
        {"play-pause while buffering stops",
         list_playing(2, 2, status::Buffering{}),
         remote(media::cmd::PlayPause{}),
         nullptr,
         {effect::Stop{}}},
        {"play-pause when stopped plays", list_playing(2, 2, status::Idle{}),
         remote(media::cmd::PlayPause{}), nullptr, start_effects(c)},
        {"play-pause after an error plays", list_playing(2, 2, status::Error{"x"}),
         remote(media::cmd::PlayPause{}), nullptr, start_effects(c)},
        {"stop", list_playing(2, 2), remote(media::cmd::Stop{}), nullptr, {effect::Stop{}}},
        {"quit",
         nullptr,
         remote(media::cmd::Quit{}),
         [](const Model& m) { EXPECT_TRUE(m.quit); },
         {}},
    });
}

// `before`, then a time-shift buffer of 120 s holding data, what is heard
// 100 s from its start (20 s behind live), paused or not.
std::function<void(Model&)> shifted(std::function<void(Model&)> before, bool paused) {
    return [=](Model& m) {
        // `before` has to run first: list_playing assigns a whole new model, which would wipe out
        // buffer fields set earlier. The three lengths must agree, as 120'000 - 100'000 = 20'000
        // ms behind live.
        before(m);
        m.timeshift.available = true;
        m.timeshift.paused = paused;
        m.timeshift.length_ms = 120'000;
        m.timeshift.position_ms = 100'000;
        m.timeshift.behind_ms = 20'000;
    };
}

// Commands carry microseconds and effects milliseconds: -10'000'000 becomes -10'000, and 2'500'999
// becomes 2'500 with the rest dropped. SetPosition counts from the start of the buffer and accepts
// its end, so 120'000'000 passes for a 120 s buffer, while 121'000'000 and -1 are ignored rather
// than clamped. Without a buffer, Pause falls back to Stop and both seeks do nothing.
TEST(UpdateRemote, PauseAndSeekWorkOnTheTimeshiftBuffer) {
    using To = audio::Seek::To;
    const StationRow c = at(2);
    const auto playing = list_playing(2, 2);
    // SetPosition names the track it was meant for. Only the id of the started station is
    // accepted, so a request made for an earlier track cannot move the current one.
    const std::string id = media::track_path(c.uuid);
    // Pausing is asked for by an effect and leaves the engine status alone, so the model must
    // still count as playing right after the message.
    auto stays_playing = [](const Model& m) {
        EXPECT_EQ(media::playback_of(m.status), media::Playback::Playing);
    };
    run_cases({
        {"pause pauses",
         shifted(playing, false),
         remote(media::cmd::Pause{}),
         stays_playing,
         {effect::Pause{true}}},
        {"pause while paused: nothing",
         shifted(playing, true),
         remote(media::cmd::Pause{}),
         nullptr,
         {}},
        {"pause without a buffer stops, as live radio cannot pause",
         playing,
         remote(media::cmd::Pause{}),
         [](const Model& m) { EXPECT_EQ(m.status, audio::Status(status::Idle{})); },
         {effect::Stop{}}},
        {"play-pause pauses",
         shifted(playing, false),
         remote(media::cmd::PlayPause{}),
         stays_playing,
         {effect::Pause{true}}},
        {"play-pause resumes",
         shifted(playing, true),
         remote(media::cmd::PlayPause{}),
         stays_playing,
         {effect::Pause{false}}},
        {"play-pause while stopped plays, buffer or not",
         shifted(list_playing(2, 2, status::Idle{}), false), remote(media::cmd::PlayPause{}),
         nullptr, start_effects(c)},
        {"play resumes a pause",
         shifted(playing, true),
         remote(media::cmd::Play{}),
         stays_playing,
         {effect::Pause{false}}},
        {"play while not paused starts the station again", shifted(playing, false),
         remote(media::cmd::Play{}), nullptr, start_effects(c)},
        {"seek back 10 s",
         shifted(playing, false),
         remote(media::cmd::Seek{-10'000'000}),
         nullptr,
         {effect::Seek{{To::By, -10'000}}}},
        {"seek forward while paused",
         shifted(playing, true),
         remote(media::cmd::Seek{2'500'999}),
         nullptr,
         {effect::Seek{{To::By, 2'500}}}},
        {"seek without a buffer: nothing",
         playing,
         remote(media::cmd::Seek{-10'000'000}),
         nullptr,
         {}},
        {"set position",
         shifted(playing, false),
         remote(media::cmd::SetPosition{id, 30'000'000}),
         nullptr,
         {effect::Seek{{To::Position, 30'000}}}},
        {"set position to the buffer's ends",
         shifted(playing, false),
         remote(media::cmd::SetPosition{id, 120'000'000}),
         nullptr,
         {effect::Seek{{To::Position, 120'000}}}},
        {"set position for another track is stale",
         shifted(playing, false),
         remote(media::cmd::SetPosition{media::track_path("a"), 30'000'000}),
         nullptr,
         {}},
        {"set position with no track id",
         shifted(playing, false),
         remote(media::cmd::SetPosition{std::string(media::kNoTrackPath), 30'000'000}),
         nullptr,
         {}},
        {"set position before the buffer",
         shifted(playing, false),
         remote(media::cmd::SetPosition{id, -1}),
         nullptr,
         {}},
        {"set position past the buffer",
         shifted(playing, false),
         remote(media::cmd::SetPosition{id, 121'000'000}),
         nullptr,
         {}},
        {"set position without a buffer",
         playing,
         remote(media::cmd::SetPosition{id, 30'000'000}),
         nullptr,
         {}},
        {"set position with nothing started",
         shifted([](Model&) {}, false),
         remote(media::cmd::SetPosition{std::string(media::kNoTrackPath), 0}),
         nullptr,
         {}},
    });
}

// The step starts from the playing row, not the cursor: with row 2 playing and the cursor on 0,
// Next passes dead row 3 and lands on 4, and the cursor follows. Previous from 4 lands on 2 in the
// same way. At either end nothing happens, with no wrap to the other side.
TEST(UpdateRemote, NextAndPreviousSkipDeadRowsAndStopAtTheEnds) {
    run_cases({
        {"next from the playing row, over the dead one", list_playing(2, 0),
         remote(media::cmd::Next{}),
         [](const Model& m) {
             EXPECT_EQ(m.browse.selected, 4u);
             EXPECT_EQ(m.now_playing.uuid, "e");
             EXPECT_EQ(m.retry_count, 0u);
         },
         start_effects(at(4))},
        {"next at the last row",
         list_playing(4, 4),
         remote(media::cmd::Next{}),
         [](const Model& m) { EXPECT_EQ(m.now_playing.uuid, "e"); },
         {}},
        {"previous over the dead one", list_playing(4, 0), remote(media::cmd::Previous{}),
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 2u); }, start_effects(at(2))},
        {"previous at the first row",
         list_playing(0, 3),
         remote(media::cmd::Previous{}),
         nullptr,
         {}},
        {"next from the cursor when the station is not listed",
         [](Model& m) {
             // The started station "zz" is not among the rows, so there is no playing row to step
             // from. The cursor on 1 takes its place, and Next starts row 2.
             m = with_rows(rows_abc(3), 1);
             update::play_row(m, row("zz"));
         },
         remote(media::cmd::Next{}), nullptr, start_effects(rows_abc(3)[2])},
        {"next with an empty list", nullptr, remote(media::cmd::Next{}), nullptr, {}},
    });
}

// Levels are rounded to the nearest 0.05 and held within 0 to 1: 0.33 becomes 0.35, 0.32 becomes
// 0.30, and 1.7 becomes 1. The huge and tiny doubles check that extreme finite input ends at a
// limit as well.
TEST(UpdateRemote, VolumeIsSteppedAndClamped) {
    // Local to this test, where it hides the shared Case; the table needs only a level and the
    // volume wanted.
    struct Case {
        double level;
        float want;
    };
    for (const Case& c : std::vector<Case>{{0.3, 0.3f},
                                           {0.33, 0.35f},
                                           {0.32, 0.3f},
                                           {1.7, 1.0f},
                                           {-2, 0.0f},
                                           {0.0, 0.0f},
                                           {1.0, 1.0f},
                                           {1e300, 1.0f},
                                           {-1e300, 0.0f},
                                           {std::numeric_limits<double>::max(), 1.0f},
                                           {std::numeric_limits<double>::denorm_min(), 0.0f}}) {
        SCOPED_TRACE(c.level);
        Model m = fresh_model();
        Effects got = update::update(m, remote(media::cmd::SetVolume{c.level}), fixed_now);
        EXPECT_NEAR(m.volume, c.want, 1e-6);
        // Compared with the model's own volume, not with `want`: the effect must carry exactly the
        // float that was stored, while the stored value may differ from the wanted one by
        // rounding.
        EXPECT_TRUE(got == Effects{effect::SetVolume{m.volume}}) << describe(got);
        // The mouse's message takes the same path (for the levels a float holds).
        if (std::abs(c.level) > 2) continue;
        // A second fresh model, so that the first message cannot have prepared the result of this
        // one.
        Model n = fresh_model();
        update::update(n, msg::SetVolume{float(c.level)}, fixed_now);
        EXPECT_EQ(n.volume, m.volume);
    }
    // Levels that are no number at all are ignored.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(odd);
        Model m = fresh_model();
        EXPECT_TRUE(update::update(m, remote(media::cmd::SetVolume{odd}), fixed_now).empty());
        // 0.6 is the volume a fresh model starts with, so the ignored level has changed nothing.
        EXPECT_EQ(m.volume, 0.6f);
    }
}

// An opened address is played without being a catalog station, so Play carries only the url and
// neither RecordHistory nor SaveLists follows. The steps share one model: the address is opened,
// played again after a stop, and then fails.
TEST(UpdateRemote, OpenUriPlaysOnlyHttpAddressesAndRecordsNothing) {
    Model m = with_rows(rows_abc(2), 0);
    const std::string url = "http://127.0.0.1:8000/live";
    EXPECT_TRUE(update::update(m, remote(media::cmd::OpenUri{url}), fixed_now) ==
                Effects{effect::Play{url}});
    EXPECT_EQ(m.now_playing.url, url);
    // With no catalog entry to take a name from, the address itself is shown as the name.
    EXPECT_EQ(m.now_playing.name, url);
    EXPECT_FALSE(m.now_playing.uuid) << "not a catalog station";
    // Play again replays the address, without a history entry.
    m.status = status::Idle{};
    EXPECT_TRUE(update::update(m, remote(media::cmd::Play{}), fixed_now) ==
                Effects{effect::Play{url}});
    // A failure marks nothing dead and moves on nowhere.
    Effects failed = update::update(m, msg::AudioStatus{status::Error{"404"}}, fixed_now);
    EXPECT_TRUE(failed.empty()) << describe(failed);

    // A copy of the whole model, so that the comparison in the loop catches a change to any
    // compared field, not only to the station playing.
    const Model before = m;
    // Covers a scheme other than http, an address with no host, and one with control characters in
    // it. Each must be refused before it reaches the model.
    for (std::string bad : {"file:///etc/passwd", "http://", "http://x/\x1b]0;t\x07", ""}) {
        EXPECT_TRUE(update::update(m, remote(media::cmd::OpenUri{bad}), fixed_now).empty()) << bad;
        EXPECT_TRUE(m == before) << bad;
    }
}

// The clicks build on each other, since they share one model and `update` remembers the earlier
// ones. Their order and times are part of the test.
TEST(UpdateMouse, ClicksSelectAndPlayWithoutDoubleStarts) {
    const auto rows = rows_abc(5);
    Model m = with_rows(rows, 0);
    auto click = [&](size_t row, std::chrono::milliseconds t) {
        // The time of a click travels in the message; the clock passed to `update` stands still at
        // t0. What makes two clicks a double click can thus only come from the message.
        return update::update(m, msg::ClickRow{row, t0 + t}, fixed_now);
    };
    // A click selects; a second one (a double click) on it plays it.
    EXPECT_TRUE(click(2, 0ms).empty());
    EXPECT_EQ(m.browse.selected, 2u);
    // The first click only selected, so the second, 150 ms later, is the one that starts the row.
    EXPECT_TRUE(click(2, 150ms) == start_effects(rows[2]));
    // A double click on the selected row plays once: the second click is
    // part of it, a later click plays again.
    EXPECT_TRUE(click(2, 5000ms) == start_effects(rows[2]));
    // The click at 5000 ms already started the row, so this one, 200 ms later, must not start it
    // again. The same holds at 5500 ms, but by 6500 ms a full second has passed and a click counts
    // anew.
    EXPECT_TRUE(click(2, 5200ms).empty());
    EXPECT_TRUE(click(2, 5500ms).empty()) << "a triple click is still one";
    EXPECT_TRUE(click(2, 6500ms) == start_effects(rows[2]));
    // Quick clicks on two rows select each.
    EXPECT_TRUE(click(4, 6600ms).empty());
    EXPECT_EQ(m.browse.selected, 4u);
    // Past the last row: nothing.
    EXPECT_TRUE(click(5, 9000ms).empty());
    // Index 5 is one past the last of the five rows; it is ignored, not clamped to row 4, and the
    // selection stays where it was.
    EXPECT_EQ(m.browse.selected, 4u);
}

// Wheel steps stop at the ends: from 8, three down in ten rows gives 9, and from 1, three up gives
// 0. FilterPick names a section and an option in it, and has an effect only while the sidebar has
// the focus.
TEST(UpdateMouse, WheelAndSidebarPicks) {
    run_cases({
        {"wheel down three rows",
         [](Model& m) { m = with_rows(rows_abc(10), 1); },
         msg::ScrollList{3},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 4u); },
         {}},
        {"wheel down stops at the end",
         [](Model& m) { m = with_rows(rows_abc(10), 8); },
         msg::ScrollList{3},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 9u); },
         {}},
        {"wheel up stops at the top",
         [](Model& m) { m = with_rows(rows_abc(10), 1); },
         msg::ScrollList{-3},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 0u); },
         {}},
        {"wheel over an empty list",
         nullptr,
         msg::ScrollList{3},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 0u); },
         {}},
        {"a status option applies at once",
         [](Model& m) {
             // Focus starts in another section, so the check for Sidebar{0, 1} proves that the
             // pick moves it.
             m.browse.focus = model::focus::Sidebar{2, 0};
         },
         msg::FilterPick{0, 1},
         [](const Model& m) {
             EXPECT_EQ(m.browse.filters.status, model::StatusFilter::Favorites);
             EXPECT_EQ(m.browse.focus, model::Focus(model::focus::Sidebar{0, 1}));
             EXPECT_EQ(m.browse.last_edit, t0);
         },
         {effect::Search{[] {
                             // The status appears only in the filters; the query beside it stays
                             // at its defaults.
                             model::BrowseFilters f;
                             f.status = model::StatusFilter::Favorites;
                             return f;
                         }(),
                         {}}}},
        {"a bitrate option",
         [](Model& m) { m.browse.focus = model::focus::Sidebar{}; },
         msg::FilterPick{4, 2},
         [](const Model& m) { EXPECT_EQ(m.browse.filters.bitrate_min, 256u); },
         {effect::Search{[] {
                             model::BrowseFilters f;
                             f.bitrate_min = 256;
                             return f;
                         }(),
                         [] {
                             // Unlike the status, the minimum bitrate is expected twice: in the
                             // filters and in the query.
                             catalog::SearchQuery q;
                             q.bitrate_min = 256;
                             return q;
                         }()}}},
        {"no pick while the sidebar is closed",
         nullptr,
         msg::FilterPick{0, 1},
         [](const Model& m) { EXPECT_EQ(m.browse.filters.status, model::StatusFilter::All); },
         {}},
    });
}

TEST(UpdateSleepTimer, CyclesThroughTheSteps) {
    Model m = fresh_model();
    // A minute of 60 s makes the timer's minutes real ones, so the deadline can be compared with
    // std::chrono::minutes below.
    m.sleep.minute = 60s;
    // The steps run 15, 30, 60, 90, off and round to 15. With the clock fixed at t0, each deadline
    // counts from that instant and does not add up with the one before.
    for (uint32_t want : {15u, 30u, 60u, 90u, 0u, 15u}) {
        SCOPED_TRACE(want);
        EXPECT_TRUE(update::update(m, msg::CycleSleepTimer{}, fixed_now).empty());
        EXPECT_EQ(m.sleep.minutes, want);
        EXPECT_EQ(m.sleep.on(), want > 0);
        if (want > 0) {
            EXPECT_EQ(m.sleep.deadline, t0 + std::chrono::minutes(want));
            EXPECT_EQ(m.sleep.left, std::chrono::minutes(want));
        }
    }
}

// The timer passes through three stages: counting down to 1500 ms, fading for ten seconds to 11500
// ms, and a short wait after Stop before the volume returns. The fade is linear from 0.5: after
// 2500 ms a quarter is gone, giving 0.375, and after 5000 ms half, giving 0.25. Shortening the
// minute shortens only the countdown, not the fade.
TEST(UpdateSleepTimer, CountsDownFadesStopsAndGivesTheVolumeBack) {
    Model m = with_rows(rows_abc(3), 1);
    m.status = status::Playing{};
    m.volume = 0.5f;
    m.sleep.minute = 100ms;  // 15 "minutes" = 1.5 s
    update::update(m, msg::CycleSleepTimer{}, fixed_now);
    auto tick = [&](std::chrono::milliseconds t) {
        // Time moves by the instant inside Tick, so the test never waits; the fixed clock plays no
        // part in the countdown.
        return update::update(m, msg::Tick{t0 + t}, fixed_now);
    };

    EXPECT_TRUE(tick(400ms).empty());
    EXPECT_EQ(m.sleep.left, 1100ms);
    EXPECT_TRUE(tick(1500ms) == Effects{effect::SetVolume{0.5f}})
        << "the fade starts at full level";
    EXPECT_EQ(m.sleep.left, 0ms);
    EXPECT_TRUE(tick(4000ms) == Effects{effect::SetVolume{0.375f}});
    EXPECT_TRUE(tick(6500ms) == Effects{effect::SetVolume{0.25f}});
    EXPECT_EQ(m.volume, 0.5f) << "the chosen volume stays";
    // Silence is sent before Stop, so the sound ends at level 0.
    EXPECT_TRUE(tick(11500ms) == (Effects{effect::SetVolume{0.0f}, effect::Stop{}}));
    EXPECT_EQ(m.status, audio::Status(status::Idle{}));
    // The timer stays on after the stop, because it still has to give the volume back. It switches
    // off only at 12000 ms, when that effect is sent.
    EXPECT_TRUE(m.sleep.on());
    EXPECT_TRUE(tick(11700ms).empty()) << "the stop is not yet surely heard";
    EXPECT_TRUE(tick(12000ms) == Effects{effect::SetVolume{0.5f}});
    EXPECT_FALSE(m.sleep.on());
    EXPECT_EQ(m.sleep.minutes, 0u);
    EXPECT_EQ(m.sleep.minute, 100ms) << "the minute's length stays";
    EXPECT_TRUE(tick(20000ms).empty());
}

TEST(UpdateSleepTimer, SwitchingDuringTheFadeRestoresTheVolume) {
    Model m = fresh_model();
    m.sleep.minute = 100ms;
    update::update(m, msg::CycleSleepTimer{}, fixed_now);  // 15
    update::update(m, msg::Tick{t0 + 1500ms}, fixed_now);
    // 1500 ms into the fade, so the engine has been turned down from 0.6 by the time the timer is
    // switched.
    update::update(m, msg::Tick{t0 + 3000ms}, fixed_now);
    // Cycles to 30 at the fixed clock: a new deadline and the level back.
    EXPECT_TRUE(update::update(m, msg::CycleSleepTimer{}, fixed_now) ==
                Effects{effect::SetVolume{0.6f}});
    EXPECT_EQ(m.sleep.minutes, 30u);
    EXPECT_FALSE(m.sleep.fade_start);
    // 30 minutes of 100 ms each make 3000 ms, counted from the clock at t0 and not from the last
    // tick.
    EXPECT_EQ(m.sleep.deadline, t0 + 3000ms);
}

// One tick serves both: the deadline lies at 15 * 10 ms = 150 ms, and the edit at t0 is 600 ms
// old. The search comes first in the list. The fade starts at full level although the deadline
// passed 450 ms earlier, so it runs from the tick that notices it, not from the deadline.
TEST(UpdateSleepTimer, SharesTheTickWithTheSearchDebounce) {
    Model m = fresh_model();
    m.sleep.minute = 10ms;
    update::update(m, msg::CycleSleepTimer{}, fixed_now);
    m.browse.last_edit = t0;
    Effects got = update::update(m, msg::Tick{t0 + 600ms}, fixed_now);
    // ASSERT, not EXPECT, because the lines below index into the list.
    ASSERT_EQ(got.size(), 2u) << describe(got);
    EXPECT_TRUE(std::holds_alternative<effect::Search>(got[0]));
    EXPECT_TRUE(got[1] == Effect{effect::SetVolume{0.6f}});
}

// Follows one model through buffering, a song title, a stop and an opened address, so each step
// starts from the state the last one left.
TEST(MediaState, FollowsStatusStationTitleAndVolume) {
    Model m = fresh_model();
    media::State empty = media_state(m);
    EXPECT_EQ(empty.playback, media::Playback::Stopped);
    EXPECT_FALSE(empty.track);
    EXPECT_EQ(empty.volume, 0.6f);

    StationRow r = row("9617a958-0601", "Jazz FM");
    update::play_row(m, r);
    m.status = status::Buffering{};
    media::State s = media_state(m);
    // Buffering is shown as Playing, so the bus does not report a stop while a station starts.
    EXPECT_EQ(s.playback, media::Playback::Playing);
    ASSERT_TRUE(s.track);
    // Until a song title arrives, the station's name serves as the title; it is the album as well.
    EXPECT_EQ(s.track->title, "Jazz FM");
    EXPECT_EQ(s.track->album, "Jazz FM");
    EXPECT_EQ(s.track->url, r.url);
    // D-Bus object paths allow only letters, digits and underscores between the slashes, so the
    // hyphen of the uuid is written as an underscore and its hex code, 2d.
    EXPECT_EQ(s.track->id, "/org/orvane/station/9617a958_2d0601");

    update::update(m, msg::AudioStatus{status::Playing{44100, 2, "Chet Baker - Alone Together"}},
                   fixed_now);
    s = media_state(m);
    // The stream title is split at " - ": the part before it becomes the artist, the rest the
    // title.
    EXPECT_EQ(s.track->title, "Alone Together");
    EXPECT_EQ(s.track->artist, "Chet Baker");

    update::update(m, msg::AudioStatus{status::Idle{}}, fixed_now);
    s = media_state(m);
    EXPECT_EQ(s.playback, media::Playback::Stopped);
    EXPECT_EQ(s.track->title, "Jazz FM") << "the station stays after a stop";

    update::update(m, remote(media::cmd::OpenUri{"http://x/y"}), fixed_now);
    // An opened address has no uuid to build a path from. There is still a track, but with the id
    // that stands for none, the one SetPosition refuses above.
    EXPECT_EQ(media_state(m).track->id, media::kNoTrackPath);
}

// Being able to pause and seek depends on the buffer alone, even when stopped. Paused is shown
// only if the buffer exists, the pause is set and the engine is not stopped; a reconnect does not
// end it. Times go from milliseconds to microseconds, so 100'000 becomes 100'000'000.
TEST(MediaState, PauseSeekAndPositionFollowTheTimeshiftBuffer) {
    struct Case {
        const char* name;
        audio::Status status;
        bool available, paused;
        media::Playback playback;
        // One value for both can_pause and can_seek, which have to agree.
        bool can;
        int64_t position_us, behind_us;
    };
    using P = media::Playback;
    const std::vector<Case> cases = {
        {"live without a buffer", status::Playing{}, false, false, P::Playing, false, 0, 0},
        {"a buffer", status::Playing{}, true, false, P::Playing, true, 100'000'000, 20'000'000},
        {"paused", status::Playing{}, true, true, P::Paused, true, 100'000'000, 20'000'000},
        {"paused while a drop connects again", status::Reconnecting{1, "x"}, true, true, P::Paused,
         true, 100'000'000, 20'000'000},
        {"a pause the buffer no longer holds", status::Playing{}, false, true, P::Playing, false, 0,
         0},
        {"stopped with a buffer", status::Idle{}, true, true, P::Stopped, true, 100'000'000,
         20'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m = fresh_model();
        update::play_row(m, row("st", "Jazz FM"));
        // Set after play_row, so that the status from the table is the one media_state reads.
        m.status = c.status;
        m.timeshift.available = c.available;
        m.timeshift.paused = c.paused;
        // The lengths are filled in for each case, even without a buffer, so the zeros expected
        // there show that media_state leaves them out and not that they were never set.
        m.timeshift.position_ms = 100'000;
        m.timeshift.behind_ms = 20'000;
        m.timeshift.length_ms = 120'000;
        media::State s = media_state(m);
        EXPECT_EQ(s.playback, c.playback);
        EXPECT_EQ(s.can_pause, c.can);
        EXPECT_EQ(s.can_seek, c.can);
        EXPECT_EQ(s.position_us, c.position_us);
        EXPECT_EQ(s.behind_us, c.behind_us);
    }
}

}  // namespace
}  // namespace orvane::tui::testing
