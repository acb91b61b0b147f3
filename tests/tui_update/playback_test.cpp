// Playback, automatic advance after errors, engine status and worker replies.

#include <set>

#include "app/tui/rng.hpp"
#include "app/tui/songs.hpp"
#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using audio::Status;
namespace status = audio::status;

// This setup replaces the whole model, so a case has to call it first and set other fields
// afterwards; the other way round they would be lost. `selected` may lie past the last row.
auto rows_at(size_t n, size_t selected) {
    return [n, selected](Model& m) { m = with_rows(rows_abc(n), selected); };
}

// The model after `r` was started.
auto expect_playing(const StationRow& r) {
    // The row is held by value, so the check does not depend on the list it came from. The title
    // must be empty: the new station has not sent one yet, and that of the station before must not
    // show under its name.
    return [r](const Model& m) {
        const model::NowPlaying& np = m.now_playing;
        EXPECT_EQ(np.uuid, r.uuid);
        EXPECT_EQ(np.name, r.name);
        EXPECT_EQ(np.url, r.url);
        EXPECT_EQ(np.country, r.country);
        EXPECT_EQ(np.codec, r.codec);
        EXPECT_EQ(np.bitrate, r.bitrate);
        EXPECT_FALSE(np.title);
    };
}

// Starting a station is expected to fill now_playing and return the start effects. The case tables
// also check which list the cursor refers to: it is an index into display_rows, the sorted view,
// while rows keeps the order of arrival.
TEST(UpdatePlayback, StartStopVolumeAndMarks) {
    const StationRow b = rows_abc(3)[1];
    StationRow elsewhere = row("zz", "Elsewhere", 96, "FR");
    run_cases({
        {"play the cursor row",
         [](Model& m) {
             rows_at(3, 1)(m);
             // A counter of 4 and an old title are set after rows_at, which would wipe them.
             // Starting by hand has to clear both, so that the new station gets its full number of
             // automatic advances.
             m.retry_count = 4;
             m.now_playing.title = "old title";
         },
         msg::PlaySelected{},
         [b](const Model& m) {
             expect_playing(b)(m);
             EXPECT_EQ(m.retry_count, 0u);
             EXPECT_EQ(m.browse.selected, 1u);
         },
         start_effects(b)},
        {"play with no rows only resets the counter",
         [](Model& m) { m.retry_count = 3; },
         msg::PlaySelected{},
         [](const Model& m) {
             // The counter goes from 3 to 0 even though there is nothing to start.
             EXPECT_EQ(m.retry_count, 0u);
             EXPECT_FALSE(m.now_playing.uuid);
         },
         {}},
        {"play a station from the worker keeps cursor and counter",
         [](Model& m) {
             // The station sent by the worker is not in the list, so the cursor has no row to move
             // to and stays on 2. The counter stays at 2 as well; only a start from the cursor row
             // or by shuffle resets it.
             rows_at(3, 2)(m);
             m.retry_count = 2;
         },
         msg::PlayStation{elsewhere},
         [elsewhere](const Model& m) {
             expect_playing(elsewhere)(m);
             EXPECT_EQ(m.browse.selected, 2u);
             EXPECT_EQ(m.retry_count, 2u);
         },
         start_effects(elsewhere)},
        {"stop", nullptr, msg::Stop{}, nullptr, {effect::Stop{}}},
        {"stop shows that nothing plays",
         [](Model& m) {
             // play_row fills now_playing directly, and the status is then set as if the engine
             // had already reported a title.
             update::play_row(m, row("a"));
             m.status = Status(status::Playing{44100, 2, "a title"});
             m.now_playing.title = "a title";
         },
         msg::Stop{},
         [](const Model& m) {
             // Stop sets Idle itself, without waiting for the engine's report.
             EXPECT_EQ(m.status, Status(status::Idle{}));
             EXPECT_FALSE(m.now_playing.title);
             EXPECT_EQ(m.now_playing.uuid, "a")
                 << "the station stays for the header and a later play";
         },
         {effect::Stop{}}},
        {"volume up",
         nullptr,
         msg::VolumeUp{},
         [](const Model& m) { EXPECT_FLOAT_EQ(m.volume, 0.65f); },
         {effect::SetVolume{0.6f + 0.05f}}},
        {"volume up at 0.98 gives 1.0",
         [](Model& m) { m.volume = 0.98f; },
         msg::VolumeUp{},
         [](const Model& m) { EXPECT_EQ(m.volume, 1.0f); },
         {effect::SetVolume{1.0f}}},
        {"volume down at 0.02 gives 0.0",
         [](Model& m) { m.volume = 0.02f; },
         msg::VolumeDown{},
         [](const Model& m) { EXPECT_EQ(m.volume, 0.0f); },
         {effect::SetVolume{0.0f}}},
        {"favorite flips in both lists",
         [](Model& m) {
             // Arrival order is x, y, but sorted by name Alpha comes before Zed, so the display
             // order is y, x and the cursor on 0 means y.
             m = with_rows({row("x", "Zed"), row("y", "Alpha")}, 0);
             m.browse.sort = model::SortMode::Name;
             m.browse.derive_rows();  // display: y, x
         },
         msg::ToggleFavorite{},
         [](const Model& m) {
             // Station y is at 0 in display_rows and at 1 in rows. The flag has to be set by uuid
             // in both: using index 0 for both would mark x by mistake.
             EXPECT_TRUE(m.browse.display_rows[0].favorite);
             EXPECT_TRUE(m.browse.rows[1].favorite);
             EXPECT_FALSE(m.browse.rows[0].favorite);
         },
         {effect::ToggleFavorite{"y"}, effect::SaveLists{}}},
        {"favorite flips back",
         [](Model& m) {
             auto rows = rows_abc(2);
             rows[0].favorite = true;
             m = with_rows(rows, 0);
         },
         msg::ToggleFavorite{},
         [](const Model& m) {
             EXPECT_FALSE(m.browse.display_rows[0].favorite);
             EXPECT_FALSE(m.browse.rows[0].favorite);
         },
         {effect::ToggleFavorite{"a"}, effect::SaveLists{}}},
        {"favorite without a cursor row does nothing", nullptr, msg::ToggleFavorite{}, nullptr, {}},
        {"blacklist hides in both lists and stays hidden",
         [](Model& m) {
             // Row c is hidden before the message arrives. Blacklisting sets the flag and does not
             // flip it, so a second press must not bring the row back, and the effects are sent
             // again.
             auto rows = rows_abc(3);
             rows[2].hidden = true;
             m = with_rows(rows, 2);
         },
         msg::Blacklist{},
         [](const Model& m) {
             EXPECT_TRUE(m.browse.display_rows[2].hidden);
             EXPECT_TRUE(m.browse.rows[2].hidden);
         },
         {effect::Blacklist{"c"}, effect::SaveLists{}}},
        {"blacklist without a cursor row does nothing",
         [](Model& m) { m.browse.selected = 4; },
         msg::Blacklist{},
         nullptr,
         {}},
    });
}

// Each round starts from a new model with the cursor on hidden row 0, so one pick cannot influence
// the list used by the next.
TEST(UpdatePlayback, ShufflePicksOnlyVisibleRows) {
    auto rows = rows_abc(6);
    // Hiding indices 0, 2, 3 and 5 of six rows leaves 1 and 4, which are b and e.
    for (size_t i : {0, 2, 3, 5}) rows[i].hidden = true;
    // A fixed seed makes the 200 picks the same on each run, so a failure can be repeated.
    rng::seed_thread_rng(42);
    std::set<std::string> picked;
    for (int i = 0; i < 200; ++i) {
        Model m = with_rows(rows, 0);
        m.retry_count = 3;
        Effects got = update::update(m, msg::Shuffle{}, fixed_now);
        // Shuffle moves the cursor to its pick, so the chosen row is read back from there. at()
        // throws if the cursor has left the list.
        const StationRow& chosen = m.browse.display_rows.at(m.browse.selected);
        EXPECT_FALSE(chosen.hidden);
        EXPECT_EQ(got, start_effects(chosen));
        EXPECT_EQ(m.now_playing.uuid, chosen.uuid);
        EXPECT_EQ(m.retry_count, 0u);
        picked.insert(chosen.uuid);
    }
    // Both visible rows must turn up, which also rules out a shuffle stuck on one of them.
    EXPECT_EQ(picked, (std::set<std::string>{"b", "e"}));
}

TEST(UpdatePlayback, ShuffleWithEveryRowHiddenDoesNothing) {
    auto rows = rows_abc(3);
    for (auto& r : rows) r.hidden = true;
    Model m = with_rows(rows, 1);
    m.retry_count = 2;
    // The whole model is compared, counter included: it stays at 2 here, whereas PlaySelected on
    // an empty list sets it to 0.
    Model before = m;
    EXPECT_TRUE(update::update(m, msg::Shuffle{}, fixed_now).empty());
    EXPECT_TRUE(m == before);
}

// A model playing row `playing` of five rows with the cursor on `selected`.
auto playing_row(size_t playing, size_t selected, uint32_t retries = 0) {
    // Only the uuid and the title of now_playing are set; name and URL stay empty, which is why
    // the SongHeard expected below has two empty strings. No start has gone through update either,
    // so no click report is due. `playing` must be below 5 because it indexes rows directly, while
    // `selected` may be out of range.
    return [=](Model& m) {
        m = with_rows(rows_abc(5), selected);
        m.now_playing.uuid = m.browse.rows[playing].uuid;
        m.now_playing.title = "old";
        m.retry_count = retries;
        m.status = status::Buffering{};
    };
}

Status error_status() { return status::Error{"decoder failed"}; }

// Playing, Buffering, Idle and Reconnecting update the status and perhaps the title. Error also
// marks the failed station, found by its uuid, and tries the next visible row below the cursor, at
// most five times in a row. RecordFailure is expected before the effects of the new start.
TEST(UpdateEngineStatus, StatusesAndAutomaticAdvance) {
    const auto rows = rows_abc(5);
    run_cases({
        {"playing takes the title and resets the counter",
         playing_row(1, 1, 3),
         msg::AudioStatus{status::Playing{44100, 2, std::string("Song")}},
         [](const Model& m) {
             EXPECT_EQ(m.now_playing.title, "Song");
             // A station that plays ends the run of failures, so 3 goes back to 0.
             EXPECT_EQ(m.retry_count, 0u);
             EXPECT_TRUE(std::holds_alternative<status::Playing>(m.status));
         },
         // The song log hears of the title.
         {effect::SongHeard{catalog::HeardSong{"b", "", "", "Song"}}}},
        {"playing without a title clears it",
         playing_row(1, 1),
         msg::AudioStatus{status::Playing{44100, 2, std::nullopt}},
         [](const Model& m) { EXPECT_FALSE(m.now_playing.title); },
         {}},
        {"buffering clears the title",
         playing_row(1, 1),
         msg::AudioStatus{status::Buffering{}},
         [](const Model& m) {
             // The setup left "old" as the title, which must not stay while new data is awaited.
             EXPECT_FALSE(m.now_playing.title);
             EXPECT_TRUE(std::holds_alternative<status::Buffering>(m.status));
         },
         {}},
        {"idle clears the title",
         playing_row(1, 1),
         msg::AudioStatus{status::Idle{}},
         [](const Model& m) {
             EXPECT_FALSE(m.now_playing.title);
             EXPECT_TRUE(std::holds_alternative<status::Idle>(m.status));
         },
         {}},
        {"idle after a stop keeps the station, its row and the counter",
         [](Model& m) {
             playing_row(1, 1, 2)(m);
             m.status = status::Playing{44100, 2, std::string("Song")};
             m.now_playing.title = "Song";
         },
         msg::AudioStatus{status::Idle{}},
         [](const Model& m) {
             EXPECT_EQ(m.status, Status(status::Idle{}));
             EXPECT_EQ(m.now_playing.uuid, "b");
             EXPECT_FALSE(m.now_playing.title);
             EXPECT_FALSE(m.browse.rows[1].hidden);
             EXPECT_EQ(m.browse.selected, 1u);
             // Only a Playing status or a new start by the user clears the counter; an Idle leaves
             // it at 2.
             EXPECT_EQ(m.retry_count, 2u);
         },
         {}},
        {"idle while a station buffers (a stop's late report) only changes the status",
         [](Model& m) {
             playing_row(2, 2)(m);
             m.status = status::Buffering{};
         },
         msg::AudioStatus{status::Idle{}},
         [](const Model& m) {
             EXPECT_EQ(m.status, Status(status::Idle{}));
             // The Idle may belong to the stream before, so it must not drop station c, which was
             // started since.
             EXPECT_EQ(m.now_playing.uuid, "c");
         },
         {}},
        {"reconnecting keeps the station and its title and counts no failure",
         [](Model& m) {
             playing_row(1, 1)(m);
             m.status = status::Playing{44100, 2, std::string("Song")};
             m.now_playing.title = "Song";
             // Storing the current song as already heard keeps the case from expecting a
             // SongHeard. It has to come after the title is set, because the title is part of what
             // is remembered.
             m.songs.heard = songs::heard_of(m);
         },
         msg::AudioStatus{status::Reconnecting{1, "server closed the stream"}},
         [](const Model& m) {
             EXPECT_EQ(m.status, Status(status::Reconnecting{1, "server closed the stream"}));
             // Unlike Buffering and Idle, Reconnecting keeps the title, since the same stream may
             // go on shortly.
             EXPECT_EQ(m.now_playing.title, "Song");
             EXPECT_EQ(m.now_playing.uuid, "b");
             EXPECT_FALSE(m.browse.rows[1].hidden);
             EXPECT_EQ(m.browse.selected, 1u);
         },
         {}},
        {"a stream that ended is idle with its reason: nothing marked, counted or skipped",
         [](Model& m) {
             playing_row(1, 1, 2)(m);
             m.status = status::Playing{44100, 2, std::string("Song")};
         },
         msg::AudioStatus{status::Idle{"stream ended"}},
         [](const Model& m) {
             // The reason travels inside Idle, so the status can show it. A stream that ends is
             // not an error: the row stays visible, the cursor stays on 1 and the counter on 2.
             EXPECT_EQ(m.status, Status(status::Idle{"stream ended"}));
             EXPECT_EQ(m.now_playing.uuid, "b");
             EXPECT_FALSE(m.now_playing.title);
             EXPECT_FALSE(m.browse.rows[1].hidden);
             EXPECT_EQ(m.browse.selected, 1u);
             EXPECT_EQ(m.retry_count, 2u);
         },
         {}},
        {"error marks the row dead and moves to the next row",
         playing_row(1, 1),
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // Station b at index 1 fails and is hidden in both lists, the cursor goes from 1 to
             // 2, the counter from 0 to 1, and c is started.
             EXPECT_TRUE(m.browse.rows[1].hidden);
             EXPECT_TRUE(m.browse.display_rows[1].hidden);
             EXPECT_EQ(m.browse.selected, 2u);
             EXPECT_EQ(m.retry_count, 1u);
             EXPECT_EQ(m.now_playing.uuid, "c");
             // The status still shows the error of b, although c has been started; the engine's
             // next report replaces it.
             EXPECT_EQ(m.status, Status(error_status()));
         },
         {effect::RecordFailure{"b"}, effect::Play{rows[2].url, rows[2].uuid},
          effect::RecordHistory{"c"}, effect::SaveLists{}}},
        {"error skips hidden rows below the cursor",
         [](Model& m) {
             playing_row(0, 0, 2)(m);
             // Hiding the rows in display_rows alone is enough, because the search for the next
             // row runs over the displayed list.
             m.browse.display_rows[1].hidden = true;
             m.browse.display_rows[2].hidden = true;
         },
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // From cursor 0 the search passes 1 and 2 and stops at 3. This is one advance however
             // many rows it skips, so the counter goes from 2 to 3.
             EXPECT_EQ(m.browse.selected, 3u);
             EXPECT_EQ(m.retry_count, 3u);
         },
         {effect::RecordFailure{"a"}, effect::Play{rows[3].url, rows[3].uuid},
          effect::RecordHistory{"d"}, effect::SaveLists{}}},
        {"error on the last row starts nothing",
         playing_row(4, 4),
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // The search does not wrap to the top. With no row below, the cursor stays on 4, the
             // counter on 0, and only the failure is recorded.
             EXPECT_EQ(m.browse.selected, 4u);
             EXPECT_EQ(m.retry_count, 0u);
             EXPECT_TRUE(m.browse.rows[4].hidden);
             // The failed station stays in now_playing, but its title is cleared.
             EXPECT_EQ(m.now_playing.uuid, "e");
             EXPECT_FALSE(m.now_playing.title);
         },
         {effect::RecordFailure{"e"}}},
        {"error after five advances starts nothing",
         playing_row(1, 1, 5),
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // At a count of 5 the limit is reached: the failure is still recorded, but cursor and
             // counter stay and nothing starts. The next case, at 4, is the last that may advance.
             EXPECT_EQ(m.browse.selected, 1u);
             EXPECT_EQ(m.retry_count, 5u);
         },
         {effect::RecordFailure{"b"}}},
        {"the fifth advance still happens",
         playing_row(1, 1, 4),
         msg::AudioStatus{error_status()},
         [](const Model& m) { EXPECT_EQ(m.retry_count, 5u); },
         {effect::RecordFailure{"b"}, effect::Play{rows[2].url, rows[2].uuid},
          effect::RecordHistory{"c"}, effect::SaveLists{}}},
        {"error advances from the cursor, not from the failed row",
         playing_row(3, 0),
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // The failed station d is at 3, the cursor on 0. The mark goes to row 3 by uuid, and
             // the next start is taken from the cursor, 0 + 1 = 1, so a user who has moved on in
             // the list is followed from there.
             EXPECT_TRUE(m.browse.rows[3].hidden);
             EXPECT_EQ(m.browse.selected, 1u);
         },
         {effect::RecordFailure{"d"}, effect::Play{rows[1].url, rows[1].uuid},
          effect::RecordHistory{"b"}, effect::SaveLists{}}},
        {"error with the cursor out of range starts nothing",
         playing_row(1, 9),
         msg::AudioStatus{error_status()},
         nullptr,
         {effect::RecordFailure{"b"}}},
        {"error for a station not in the list only records it",
         [](Model& m) {
             playing_row(1, 1)(m);
             // With a uuid that is in neither list there is no row to hide, but the failure is
             // recorded and the advance from cursor 1 to 2 goes on as usual.
             m.now_playing.uuid = "gone";
         },
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             for (const auto& r : m.browse.rows) EXPECT_FALSE(r.hidden);
             EXPECT_EQ(m.browse.selected, 2u);
         },
         {effect::RecordFailure{"gone"}, effect::Play{rows[2].url, rows[2].uuid},
          effect::RecordHistory{"c"}, effect::SaveLists{}}},
        {"error before anything was started changes only the status",
         rows_at(3, 0),
         msg::AudioStatus{error_status()},
         [](const Model& m) {
             // rows_at leaves now_playing without a uuid, so there is no station to blame and no
             // reason to advance.
             EXPECT_EQ(m.browse.selected, 0u);
             EXPECT_EQ(m.status, Status(error_status()));
         },
         {}},
    });
}

// Statuses after a start, and how many click reports they ask for.
TEST(UpdateEngineStatus, ClickReportOncePerStart) {
    using Statuses = std::vector<Status>;
    // One Playing has no title and the other has one, so the table can tell a change of title from
    // a new start.
    const Status playing = status::Playing{44100, 2, std::nullopt};
    const Status titled = status::Playing{44100, 2, std::string("Next song")};
    struct Case {
        const char* what;
        Statuses statuses;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"first playing reports", {status::Buffering{}, playing}, {"b"}},
        {"a new title is no new start", {playing, titled, titled}, {"b"}},
        {"a playing after a lost connection does not report",
         {playing, status::Buffering{}, playing},
         {"b"}},
        {"a playing after a reconnect does not report",
         {playing, status::Reconnecting{1, "server closed the stream"}, playing},
         {"b"}},
        {"a failed start reports the station that plays instead",
         {status::Buffering{}, error_status(), playing},
         {"c"}},
        {"nothing played, nothing reported", {status::Buffering{}, status::Idle{}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cursor on 1 makes b the started station. After an error c takes over, so in the
        // failed start case the click belongs to c and b gets none.
        Model m = with_rows(rows_abc(4), 1);
        update::update(m, msg::PlaySelected{}, fixed_now);
        std::vector<std::string> reported;
        // Only the click reports are collected; the failures, starts and songs that the same
        // statuses bring about are passed over.
        for (const Status& s : c.statuses)
            for (const Effect& e : update::update(m, msg::AudioStatus{s}, fixed_now))
                if (auto* click = std::get_if<effect::ReportClick>(&e))
                    reported.push_back(click->uuid);
        EXPECT_EQ(reported, c.reported);
    }

    // A second start of the same station is a new start.
    Model m = with_rows(rows_abc(2), 0);
    // A click is due once for a start, not once for a station: PlaySelected makes it due again, so
    // a is reported in both rounds.
    for (int start = 0; start < 2; ++start) {
        update::update(m, msg::PlaySelected{}, fixed_now);
        EXPECT_EQ(describe(update::update(m, msg::AudioStatus{playing}, fixed_now)),
                  describe({effect::ReportClick{"a"}}));
    }
    // A stop in between: the engine's late Playing is not a start.
    update::update(m, msg::PlaySelected{}, fixed_now);
    // Stop has to cancel the click that is still due. The engine may have sent Playing before the
    // stop reached it, and without the cancel that would count as a listen.
    update::update(m, msg::Stop{}, fixed_now);
    EXPECT_TRUE(update::update(m, msg::AudioStatus{playing}, fixed_now).empty());
    // A Playing before any start (nothing from the catalog) reports nothing.
    Model idle = with_rows(rows_abc(2), 0);
    // Nothing was started, so there is no uuid to report even though the engine is playing.
    EXPECT_TRUE(update::update(idle, msg::AudioStatus{playing}, fixed_now).empty());
}

// Follows one start through two reconnects and a recovery, then through a drop that ends in an
// Error. Only the second way may hide the row and move on.
TEST(UpdateEngineStatus, ADropThatRecoversIsNoFailureOneThatDoesNotIs) {
    Model m = with_rows(rows_abc(3), 0);
    update::update(m, msg::PlaySelected{}, fixed_now);
    update::update(m, msg::AudioStatus{status::Buffering{}}, fixed_now);
    // The order matters: the last Playing repeats the title of the first, so the song counts as
    // the same one and is not logged twice.
    const std::vector<Status> recovered = {
        status::Playing{44100, 2, std::string("Song")},
        status::Reconnecting{1, "server closed the stream"},
        status::Reconnecting{2, "Failed to connect"},
        status::Playing{44100, 2, std::string("Song")},
    };
    for (size_t i = 0; i < recovered.size(); ++i) {
        SCOPED_TRACE(audio::to_text(recovered[i]));
        // Only the first Playing is a start the directory hears of, and the
        // song goes on through the drop.
        const Effects expected = i == 0
                                     ? Effects{effect::ReportClick{"a"},
                                               effect::SongHeard{catalog::HeardSong{
                                                   "a", "Station a", "http://127.0.0.1/a", "Song"}}}
                                     : Effects{};
        // The full list of effects is compared, so a stray RecordFailure or a second click during
        // the drop would fail here.
        EXPECT_EQ(update::update(m, msg::AudioStatus{recovered[i]}, fixed_now), expected);
        // The title has to survive both Reconnecting statuses, not just come back with the last
        // Playing.
        EXPECT_EQ(m.now_playing.title, "Song");
    }
    EXPECT_FALSE(m.browse.rows[0].hidden);
    EXPECT_EQ(m.now_playing.uuid, "a");

    // Giving up is a failure like a failed start: marked, counted, next.
    update::update(m, msg::AudioStatus{status::Reconnecting{3, "Failed to connect"}}, fixed_now);
    // Reconnecting by itself changes no mark even at the third try; the Error after it is what
    // counts as giving up.
    auto effects =
        update::update(m, msg::AudioStatus{status::Error{"Failed to connect"}}, fixed_now);
    ASSERT_FALSE(effects.empty());
    // The failure of a must come first. Wrapping it in Effect gives both sides of the comparison
    // the same type.
    EXPECT_EQ(effects.front(), Effect(effect::RecordFailure{"a"}));
    EXPECT_TRUE(m.browse.rows[0].hidden);
    EXPECT_EQ(m.now_playing.uuid, "b");
}

TEST(UpdateEngineStatus, FiveFailuresInARowThenStop) {
    Model m = with_rows(rows_abc(10), 0);
    update::update(m, msg::PlaySelected{}, fixed_now);
    // Counts the automatic starts only; the one by PlaySelected came before and is not included.
    size_t starts = 0;
    // Eight errors are more than the limit. The first five move the cursor from 0 to 5 and raise
    // the counter to 5; the last three start nothing. Ten rows leave enough below, so it is the
    // limit that stops the advance and not the end of the list.
    for (int i = 0; i < 8; ++i) {
        for (const auto& e : update::update(m, msg::AudioStatus{error_status()}, fixed_now))
            starts += std::holds_alternative<effect::Play>(e);
    }
    EXPECT_EQ(starts, 5u);
    EXPECT_EQ(m.browse.selected, 5u);
    // A station that plays clears the counter, so later errors may advance again.
    update::update(m, msg::AudioStatus{status::Playing{}}, fixed_now);
    EXPECT_EQ(m.retry_count, 0u);
}

TEST(UpdateWorkerReplies, ResultsFailuresOfflineAndFacets) {
    // The new list is p, q, r at 0, 1 and 2. With no sort order set by a case, it is expected in
    // this order in both lists.
    const auto fresh = std::vector<StationRow>{row("p"), row("q"), row("r")};
    catalog::Facets facets{{{"DE", 10}}, {{"rock", 4}}, {{"MP3", 9}}};
    run_cases({
        {"results keep the playing station under the cursor",
         [](Model& m) {
             rows_at(3, 0)(m);
             // Station r is at 2 in the new list, so the cursor goes there from 0 and stays with
             // what is heard.
             m.now_playing.uuid = "r";
             m.browse.loading = true;
         },
         msg::SearchResults{fresh},
         [fresh](const Model& m) {
             EXPECT_EQ(m.browse.rows, fresh);
             // Both lists have to be replaced; a display list left over from the old results would
             // let the cursor point to stations that are gone.
             EXPECT_EQ(m.browse.display_rows, fresh);
             EXPECT_EQ(m.browse.selected, 2u);
             EXPECT_FALSE(m.browse.loading);
         },
         {}},
        {"results without the playing station go to row 0",
         [](Model& m) {
             rows_at(3, 1)(m);
             // Station b is missing from p, q, r, so the cursor falls back to 0.
             m.now_playing.uuid = "b";
         },
         msg::SearchResults{fresh},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 0u); },
         {}},
        {"the playing station wins over the cursor row",
         [](Model& m) {
             m = with_rows({row("q"), row("p")}, 1);
             m.now_playing.uuid = "zz";
         },
         msg::SearchResults{fresh},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 0u); },
         {}},
        {"without a station the cursor row is kept",
         [](Model& m) {
             // No station is playing, so the row under the cursor is looked up instead: q is at 1
             // in the new list.
             m = with_rows({row("x"), row("q")}, 1);
         },
         msg::SearchResults{fresh},
         [](const Model& m) { EXPECT_EQ(m.browse.selected, 1u); },
         {}},
        {"results follow the sort order",
         [](Model& m) {
             // The sort order is set before the results come in, so they have to be sorted on
             // arrival.
             m.browse.sort = model::SortMode::Name;
             m.now_playing.uuid = "2";
         },
         msg::SearchResults{{row("1", "b"), row("2", "a")}},
         [](const Model& m) {
             EXPECT_EQ(m.browse.display_rows[0].uuid, "2");
             EXPECT_EQ(m.browse.rows[0].uuid, "1");
             // Station 2 is at 0 in the display and at 1 in rows. The cursor is 0, so its place is
             // looked up in the sorted list.
             EXPECT_EQ(m.browse.selected, 0u);
         },
         {}},
        {"empty results",
         rows_at(3, 2),
         msg::SearchResults{},
         [](const Model& m) {
             EXPECT_TRUE(m.browse.rows.empty());
             EXPECT_TRUE(m.browse.display_rows.empty());
             // The cursor was on 2 and has to go back to 0, as no row is left for it.
             EXPECT_EQ(m.browse.selected, 0u);
         },
         {}},
        {"failure ends loading and keeps the rows",
         [](Model& m) {
             rows_at(3, 1)(m);
             m.browse.loading = true;
         },
         msg::SearchFailed{"offline search failed"},
         [](const Model& m) {
             // A failed search must end the loading state as well, or the list would seem to wait
             // for an answer that has already come. The old rows and the cursor on 1 remain
             // usable.
             EXPECT_FALSE(m.browse.loading);
             EXPECT_EQ(m.browse.rows.size(), 3u);
             EXPECT_EQ(m.browse.selected, 1u);
         },
         {}},
        {"offline mode on",
         nullptr,
         msg::OfflineMode{true},
         [](const Model& m) { EXPECT_TRUE(m.browse.offline); },
         {}},
        {"offline mode off",
         [](Model& m) { m.browse.offline = true; },
         msg::OfflineMode{false},
         [](const Model& m) { EXPECT_FALSE(m.browse.offline); },
         {}},
        {"facets arrive",
         [](Model& m) { m.browse.facets_loading = true; },
         msg::FacetsLoaded{facets},
         [facets](const Model& m) {
             EXPECT_EQ(m.browse.facets, facets);
             // The loading flag falls with the arrival of the facets, in the same step that stores
             // them.
             EXPECT_FALSE(m.browse.facets_loading);
         },
         {}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing

namespace orvane::tui::testing {
namespace {

// Learned figures are kept by station uuid. They come in two ways with opposite rules: those from
// the file only fill gaps, while a new reading replaces what is there, here -27.5 by -24.
TEST(UpdateLeveling, LearnedLoudnessStartsAStationAndEachReadingIsKept) {
    const StationRow b = rows_abc(3)[1];
    auto learned_b = [](Model& m) {
        // rows_at has to run first, because it replaces the model and with it learned_loudness.
        rows_at(3, 1)(m);
        m.learned_loudness = {{"b", -27.5f}};
    };
    // In the first case the Play effect carries -27.5 as its third value, so the engine has the
    // figure from the start. In the last one the uuid is empty, so the reading has no station to
    // belong to: the map keeps its one entry and no SaveLoudness is expected.
    run_cases({
        {"a station with a learned loudness starts at it",
         learned_b,
         msg::PlaySelected{},
         expect_playing(b),
         {effect::Play{b.url, b.uuid, -27.5f}, effect::RecordHistory{b.uuid}, effect::SaveLists{}}},
        {"the file's figures fill the gaps, never what this run measured",
         learned_b,
         msg::LoudnessLearned{{{"b", -12.0f}, {"c", -20.0f}}},
         [](const Model& m) {
             // The file says -12 for b, but -27.5 is already known and stays; c was unknown and is
             // added with -20. Overwriting would lose a reading made before the file was loaded.
             const std::unordered_map<std::string, float> want = {{"b", -27.5f}, {"c", -20.0f}};
             EXPECT_EQ(m.learned_loudness, want);
         },
         {}},
        {"a reading is remembered and saved under its station",
         learned_b,
         msg::LoudnessMeasured{{"b", -24.0f, 40.0f}},
         [](const Model& m) { EXPECT_EQ(m.learned_loudness.at("b"), -24.0f); },
         {effect::SaveLoudness{"b", -24.0f, 40.0f}}},
        {"a reading of a stream without a station id is dropped",
         learned_b,
         msg::LoudnessMeasured{{"", -24.0f, 40.0f}},
         [](const Model& m) { EXPECT_EQ(m.learned_loudness.size(), 1u); },
         {}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
