// The time-shift buffer of one station, driven as its two threads drive
// it: the test sends packets as the receiving thread does and takes them
// as the decoding thread does (a std::jthread plays the receiver where both
// must run at once). Its bounds in time and bytes, seeks, what the
// interface sees, kept songs, reports held back until heard, the
// receiver's pace, and a disk that fills.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/util/limits.hpp"
#include "tests/timeshift_store/rig.hpp"

namespace orvane::audio::timeshift {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::at_of;
using rig::end_of;
using rig::kFrameUs;
using rig::Station;
using To = Seek::To;

constexpr int64_t kMinute = 60'000'000;

enum class Where { Memory, File };

struct Options {
    Where where = Where::File;
    uint64_t max_bytes = 64ull << 20;
    int64_t keep_us = 30 * kMinute;
};

// A store in memory or in a file in a folder of its own.
struct Made {
    testing::TempDir dir;
    Station station;
    explicit Made(Options o)
        : station(StoreOptions{.folder = o.where == Where::File ? dir / "cache" : fs::path(),
                               .max_bytes = o.max_bytes,
                               .keep_us = o.keep_us,
                               .recordings = dir / "songs",
                               .url = "http://127.0.0.1/radio"}) {}
};

template <class T>
T expect_take(Station& st) {
    Take t = st.take();
    auto* got = std::get_if<T>(&t);
    EXPECT_NE(got, nullptr) << rig::describe(t);
    return got != nullptr ? *got : T{};
}

std::vector<int64_t> numbers(const std::vector<StoredPacket>& packets) {
    std::vector<int64_t> out;
    for (const StoredPacket& p : packets) out.push_back(rig::number_of(p));
    return out;
}

std::vector<int64_t> count_from(int64_t first, int64_t last) {
    std::vector<int64_t> out;
    for (int64_t n = first; n <= last; ++n) out.push_back(n);
    return out;
}

// The receiver stops; every packet still to take, as numbers, up to the end.
std::vector<int64_t> drain(Station& st) {
    st.store.finish({StreamEnd::Kind::Stopped, ""});
    std::vector<int64_t> out;
    for (;;) {
        Take t = st.take();
        auto* p = std::get_if<take::Packet>(&t);
        if (p == nullptr) {
            EXPECT_TRUE(std::holds_alternative<take::End>(t)) << rig::describe(t);
            return out;
        }
        out.push_back(rig::number_of(p->packet));
    }
}

TEST(PacketStore, GivesPacketsBackInOrderWithTheirTimesAndParts) {
    for (Where where : {Where::Memory, Where::File}) {
        SCOPED_TRACE(where == Where::File ? "file" : "memory");
        Made m({.where = where});
        Station& st = m.station;
        EXPECT_EQ(st.connect(), 1u);
        st.send(50);
        EXPECT_EQ(st.connect(), 2u);  // a new connection: timestamps from 0 again
        st.send(30);
        st.store.finish({StreamEnd::Kind::Finished, ""});
        const auto got = st.packets(80);
        ASSERT_EQ(got.size(), 80u);
        for (size_t i = 0; i < got.size(); ++i) {
            const int64_t n = i < 50 ? int64_t(i) : int64_t(i) - 50;
            const StoredPacket sent = rig::packet(n);
            EXPECT_EQ(rig::number_of(got[i]), n) << i;
            EXPECT_EQ(got[i].part, i < 50 ? 1u : 2u) << i;
            EXPECT_EQ(got[i].pts, sent.pts) << i;
            EXPECT_EQ(got[i].dts, sent.dts) << i;
            EXPECT_EQ(got[i].duration, sent.duration) << i;
            EXPECT_EQ(got[i].flags, sent.flags) << i;
            EXPECT_EQ(got[i].skip_start, sent.skip_start) << i;
            EXPECT_EQ(got[i].data, sent.data) << i;
            EXPECT_EQ(got[i].end_us - got[i].at_us, kFrameUs) << i;
            if (i == 0) continue;
            // End to end: the second part goes on where the first ended.
            EXPECT_GE(got[i].at_us, got[i - 1].end_us) << i;
            EXPECT_LE(got[i].at_us, got[i - 1].end_us + 1) << i;
        }
        EXPECT_EQ(got[50].at_us, got[49].end_us);
        const auto end = expect_take<take::End>(st);
        EXPECT_EQ(end.end.kind, StreamEnd::Kind::Finished);
        ASSERT_TRUE(st.store.part(2));
        EXPECT_EQ(st.store.part(2)->params->time_base().den, rig::kTimeBase.den);
    }
}

TEST(PacketStore, ASeekJumpsToAnIndexPointAWarmUpBeforeItsTarget) {
    Made m({});
    Station& st = m.station;
    st.connect();
    const int64_t n = 20 * rig::kFramesPerSecond;
    st.send(n);
    st.packets(1);
    const int64_t live = end_of(n - 1);
    struct Case {
        std::string what;
        Seek seek;
        int64_t target_us;
    };
    const std::vector<Case> cases = {
        {"to 3 s", {To::Position, 3000}, 3'000'000},
        {"back 5 s from live", {To::By, -5000}, live - 5'000'000},
        {"to 12.34 s", {To::Position, 12'340}, 12'340'000},
        {"to the start", {To::Position, 0}, 0},
        {"closer to the start than the warm-up", {To::Position, 100}, 100'000},
        {"the start of a song when there are none", {To::SongStart}, 0},
        {"back to live", {To::Live}, live},
    };
    for (const Case& c : cases) {
        st.store.set_heard(live);
        st.store.seek(c.seek);
        EXPECT_TRUE(st.store.seek_pending()) << c.what;
        const auto jumped = expect_take<take::Jumped>(st);
        EXPECT_EQ(jumped.target_us, c.target_us) << c.what;
        EXPECT_TRUE(jumped.seek) << c.what;
        EXPECT_FALSE(st.store.seek_pending()) << c.what;
        const auto first = st.packets(1);
        ASSERT_EQ(first.size(), 1u) << c.what;
        const int64_t warm = c.target_us - kWarmUpUs;
        if (warm <= 0) {
            EXPECT_EQ(first[0].at_us, 0) << c.what;
        } else {
            EXPECT_LE(first[0].at_us, warm) << c.what;
            EXPECT_GT(first[0].at_us, warm - kIndexStepUs - 2 * kFrameUs) << c.what;
        }
    }
}

TEST(PacketStore, ASeekIntoANewConnectionStartsAtItsFirstPacket) {
    // Decoding can only start at a part's first packet: an index point is
    // there however close the one before it is.
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(100);
    const int64_t part_start = end_of(99);
    st.connect();
    st.send(100);
    st.store.seek({To::Position, (part_start + kWarmUpUs) / 1000 + 10});
    expect_take<take::Jumped>(st);
    const auto first = st.packets(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].part, 2u);
    EXPECT_EQ(rig::number_of(first[0]), 0);
}

TEST(PacketStore, TheViewTellsHowFarBehindLiveWhatIsHeardIs) {
    Made m({});
    Station& st = m.station;
    st.connect();
    const int64_t songs_at = 4 * rig::kFramesPerSecond;
    st.send(songs_at, "A - One");
    st.send(6 * rig::kFramesPerSecond, "B - Two");
    st.packets(1);
    int64_t live = end_of(st.sent - 1);
    st.store.set_heard(live);

    TimeshiftView v = st.store.view();
    EXPECT_TRUE(v.available);
    EXPECT_FALSE(v.paused);
    EXPECT_EQ(v.behind_ms, 0);
    EXPECT_EQ(v.position_ms, live / 1000);
    EXPECT_EQ(v.length_ms, live / 1000);
    ASSERT_EQ(v.marks.size(), 2u);
    EXPECT_EQ(v.marks[0].title, "A - One");
    EXPECT_EQ(v.marks[0].position_ms, 0);
    EXPECT_FALSE(v.marks[0].playing);
    EXPECT_EQ(v.marks[1].title, "B - Two");
    EXPECT_EQ(v.marks[1].position_ms, at_of(songs_at) / 1000);
    EXPECT_TRUE(v.marks[1].playing);
    EXPECT_NE(v.marks[0].id, v.marks[1].id);

    // Paused, the station goes on: what is heard falls behind.
    st.store.set_paused(true);
    const int64_t heard = live;
    st.send(5 * rig::kFramesPerSecond);
    live = end_of(st.sent - 1);
    v = st.store.view();
    EXPECT_TRUE(v.paused);
    EXPECT_EQ(v.behind_ms, (live - heard) / 1000);
    EXPECT_GE(v.behind_ms, 4900);
    EXPECT_EQ(v.position_ms, heard / 1000);
    EXPECT_EQ(v.length_ms, live / 1000);

    // Resumed, it stays as far behind, until it goes back to live.
    st.store.set_paused(false);
    EXPECT_EQ(st.store.view().behind_ms, (live - heard) / 1000);
    st.store.seek({To::Live});
    EXPECT_EQ(expect_take<take::Jumped>(st).target_us, live);
    v = st.store.view();
    EXPECT_EQ(v.behind_ms, 0);
    EXPECT_FALSE(v.paused);

    // Back to the first song: it plays, and the heard point is behind.
    st.store.seek({To::PreviousSong});
    EXPECT_EQ(expect_take<take::Jumped>(st).target_us, at_of(songs_at));
    st.store.seek({To::PreviousSong});
    EXPECT_EQ(expect_take<take::Jumped>(st).target_us, 0);
    v = st.store.view();
    EXPECT_TRUE(v.marks[0].playing);
    EXPECT_FALSE(v.marks[1].playing);
    EXPECT_EQ(v.behind_ms, live / 1000);
    EXPECT_EQ(v.position_ms, 0);
}

TEST(PacketStore, WithoutAFileThereIsNoTimeshiftToOffer) {
    Made m({.where = Where::Memory});
    Station& st = m.station;
    EXPECT_FALSE(st.store.view().available);
    st.connect();
    st.send(100, "A - One");
    EXPECT_FALSE(st.store.view().available);
    EXPECT_TRUE(st.notices().empty()) << "no folder was asked for: nothing to tell";
}

TEST(PacketStore, AStationChangingItsTitleAtEveryPacketHoldsAtMostTheCapOfSongs) {
    Made m({});
    Station& st = m.station;
    st.connect();
    const size_t titles = limits::kTimeshiftMarks + 50;
    for (size_t i = 0; i < titles; ++i) st.send(1, "song " + std::to_string(i));
    const TimeshiftView v = st.store.view();
    ASSERT_EQ(v.marks.size(), limits::kTimeshiftMarks);
    EXPECT_EQ(v.marks.front().title, "song 50");
    EXPECT_EQ(v.marks.back().title, "song " + std::to_string(titles - 1));
}

TEST(PacketStore, TheTimeWindowDropsTheOldestAudioAndItsSongs) {
    constexpr int64_t kKeep = 3'000'000;
    Made m({.keep_us = kKeep});
    Station& st = m.station;
    st.connect();
    st.send(2 * rig::kFramesPerSecond, "A - One");
    const int64_t b_from = st.sent;
    st.send(3 * rig::kFramesPerSecond, "B - Two");
    const int64_t c_from = st.sent;
    st.send(2 * rig::kFramesPerSecond, "C - Three");
    const int64_t newest = at_of(st.sent - 1);

    // The oldest audio held: the index point at or before the window's start.
    const auto first = st.packets(1);
    ASSERT_EQ(first.size(), 1u);
    const int64_t start = first[0].at_us;
    EXPECT_LE(start, newest - kKeep);
    EXPECT_GT(start, newest - kKeep - kIndexStepUs - 2 * kFrameUs);
    EXPECT_GT(start, at_of(b_from)) << "the test wants B's start gone";

    // A is gone; B, whose start fell out, keeps its title from the start.
    const TimeshiftView v = st.store.view();
    ASSERT_EQ(v.marks.size(), 2u);
    EXPECT_EQ(v.marks[0].title, "B - Two");
    EXPECT_EQ(v.marks[0].position_ms, 0);
    EXPECT_EQ(v.marks[1].title, "C - Three");
    EXPECT_EQ(v.marks[1].position_ms, (at_of(c_from) - start) / 1000);
    EXPECT_EQ(v.length_ms, (end_of(st.sent - 1) - start) / 1000);

    st.store.seek({To::Position, 0});
    EXPECT_EQ(expect_take<take::Jumped>(st).target_us, start);
    EXPECT_EQ(st.packets(1).at(0).at_us, start);

    // B kept now is B from the buffer's start, partial.
    st.store.keep(v.marks[0].id, "Station");
    const auto jobs = st.store.due_keeps(false);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "B - Two");
    EXPECT_EQ(jobs[0].from_us, start);
    EXPECT_EQ(jobs[0].to_us, at_of(c_from));
    EXPECT_TRUE(jobs[0].partial);
}

TEST(PacketStore, TheByteBoundDropsTheOldest) {
    constexpr uint64_t kBytes = 64 << 10;
    Made m({.max_bytes = kBytes});
    Station& st = m.station;
    st.connect();
    st.send(600);  // about four times the bound
    const auto held = drain(st);
    ASSERT_FALSE(held.empty());
    EXPECT_GT(held.front(), 0);
    EXPECT_EQ(held, count_from(held.front(), 599));
    EXPECT_LE(held.size() * (rig::packet(0).data.size() + 56), kBytes);
    EXPECT_GE(held.size() * (rig::packet(0).data.size() + 56), kBytes / 2);
}

TEST(PacketStore, APacketTooLargeForTheBufferIsLeftOut) {
    // A quarter of the ring at most: one absurd packet cannot push out
    // the minutes around it.
    Made m({.max_bytes = 64 << 10});
    Station& st = m.station;
    st.connect();
    st.send(10);
    st.send(1, "Big", false, 20 << 10);
    st.send(10);
    std::vector<int64_t> expected = count_from(0, 9);
    for (int64_t n : count_from(11, 20)) expected.push_back(n);
    EXPECT_EQ(drain(st), expected);
}

TEST(PacketStore, WithoutTimeshiftWhatWasHeardGoesAndWhatWasNotStays) {
    Made m({.where = Where::Memory});
    Station& st = m.station;
    st.connect();
    // Far more than the read-ahead's minute, none of it heard: all of it stays.
    st.send(3000);
    const auto all = drain(st);
    EXPECT_EQ(all, count_from(0, 2999));

    // Once heard, it goes as the next packet arrives.
    Made again({.where = Where::Memory});
    Station& heard = again.station;
    heard.connect();
    heard.send(200);
    const auto taken = heard.packets(150);
    heard.store.set_heard(taken.back().end_us);
    heard.send(1);
    heard.store.seek({To::Position, 0});
    const int64_t start = expect_take<take::Jumped>(heard).target_us;
    EXPECT_LE(start, at_of(150));
    EXPECT_GT(start, at_of(150) - kIndexStepUs - 2 * kFrameUs);
    const auto rest = drain(heard);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(at_of(rest.front()), start);
    EXPECT_EQ(rest, count_from(rest.front(), 200));
}

TEST(PacketStore, ACursorOvertakenByTheDropJumpsToTheOldestAndCountsTheLoss) {
    // A pause longer than the buffer: the audio after the pause is gone.
    Made m({.keep_us = 2'000'000});
    Station& st = m.station;
    st.connect();
    st.send(rig::kFramesPerSecond);
    const auto taken = st.packets(5);
    const int64_t heard = taken.back().end_us;
    st.store.set_heard(heard);
    st.send(10 * rig::kFramesPerSecond);
    const auto jumped = expect_take<take::Jumped>(st);
    EXPECT_FALSE(jumped.seek);
    EXPECT_GT(jumped.target_us, heard);
    EXPECT_EQ(st.store.view().lost_ms, (jumped.target_us - heard) / 1000);
    const auto next = st.packets(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].at_us, jumped.target_us);
}

TEST(PacketStore, AKeptSongComesDueWhenTheNextOneBegins) {
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(100, "A - One");
    const int64_t b_from = st.sent;
    st.send(100, "B - Two");
    st.packets(1);
    st.store.set_heard(at_of(150));
    // Nothing kept: a packet stored tells the receiver there is no file to
    // look for.
    EXPECT_FALSE(st.store.append(rig::packet(st.sent++), std::nullopt, false));

    st.store.keep(std::nullopt, "Station");  // the song heard: B, still on air
    EXPECT_TRUE(st.store.append(rig::packet(st.sent++), std::nullopt, false));
    EXPECT_EQ(
        st.notices(),
        (std::vector<EngineNotice>{{EngineNotice::Kind::Kept, "keeping the song until it ends"}}));
    EXPECT_TRUE(st.store.due_keeps(false).empty()) << "B has not ended";
    st.store.keep(std::nullopt, "Station");
    EXPECT_EQ(st.notices(),
              (std::vector<EngineNotice>{{EngineNotice::Kind::KeepFailed, "already kept"}}));

    const int64_t c_from = st.sent;
    st.send(100, "C - Three");
    auto jobs = st.store.due_keeps(false);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "B - Two");
    EXPECT_EQ(jobs[0].station, "Station");
    EXPECT_EQ(jobs[0].from_us, at_of(b_from));
    EXPECT_EQ(jobs[0].to_us, at_of(c_from));
    EXPECT_FALSE(jobs[0].partial);
    EXPECT_TRUE(st.store.due_keeps(false).empty()) << "a song is written once";
    EXPECT_TRUE(st.store.due_keeps(true).empty());

    // A song by its mark, ended long ago: due at once, and no notice yet.
    const auto marks = st.store.view().marks;
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_TRUE(marks[1].kept);
    st.store.keep(marks[0].id, "Other");
    EXPECT_TRUE(st.notices().empty());
    jobs = st.store.due_keeps(false);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].mark, marks[0].id);
    EXPECT_EQ(jobs[0].from_us, 0);
    EXPECT_EQ(jobs[0].to_us, at_of(b_from));
    EXPECT_EQ(jobs[0].station, "Other");

    st.store.keep(marks[2].id + 1000, "Station");
    EXPECT_EQ(
        st.notices(),
        (std::vector<EngineNotice>{{EngineNotice::Kind::KeepFailed,
                                    "nothing to keep: that song is no longer in the buffer"}}));
}

TEST(PacketStore, AStationWithoutTitlesHasNothingToKeep) {
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(100);
    st.store.keep(std::nullopt, "Station");
    st.store.set_recording(true, "Station");
    st.send(100);
    EXPECT_EQ(st.notices(),
              (std::vector<EngineNotice>{{EngineNotice::Kind::KeepFailed,
                                          "nothing to keep: the station sends no song titles"}}));
    EXPECT_TRUE(st.store.due_keeps(true).empty());
}

TEST(PacketStore, RecordingKeepsEverySongAndTheEndGivesThePendingAsPartial) {
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(100, "A - One");
    st.packets(1);
    st.store.set_heard(at_of(50));
    st.store.set_recording(true, "Station");
    EXPECT_TRUE(st.store.view().recording);
    st.send(100, "B - Two");
    st.send(100, "C - Three");
    auto jobs = st.store.due_keeps(false);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, "A - One");
    EXPECT_EQ(jobs[1].title, "B - Two");
    for (const KeepJob& j : jobs) {
        EXPECT_FALSE(j.partial) << *j.title;
        EXPECT_TRUE(j.to_us) << *j.title;
    }
    // Receiving ends inside C: C is written as far as it goes.
    jobs = st.store.due_keeps(true);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "C - Three");
    EXPECT_EQ(jobs[0].from_us, at_of(200));
    EXPECT_EQ(jobs[0].to_us, std::nullopt);
    EXPECT_TRUE(jobs[0].partial);

    // Turned off: the songs after are not kept.
    st.store.set_recording(false, "Station");
    st.send(100, "D - Four");
    st.send(100, "E - Five");
    EXPECT_TRUE(st.store.due_keeps(true).empty());
    EXPECT_FALSE(st.store.view().recording);
}

TEST(PacketStore, ASongJoinedInItsMiddleIsPartialFromTheConnectionsStart) {
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(40);  // the title comes with the stream's metadata, later
    st.send(60, "A - One", true);
    EXPECT_EQ(st.store.title_after(0, at_of(39)), std::nullopt) << "not announced yet";
    const auto named = st.store.title_after(0, at_of(40));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->second, "A - One");
    EXPECT_EQ(st.store.last_title(), "A - One");
    st.store.keep(named->first, "Station");
    const auto jobs = st.store.due_keeps(true);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].from_us, 0);
    EXPECT_TRUE(jobs[0].partial);
}

TEST(PacketStore, ReportsComeWhenTheirPlaceIsReachedInOrder) {
    using status::Reconnecting;
    Made m({});
    Station& st = m.station;
    st.store.report(Reconnecting{1, "before anything"});
    st.connect();
    st.send(10);
    st.store.report(Reconnecting{2, "after ten"});
    st.store.report(Reconnecting{3, "also after ten"});
    st.send(10);
    st.store.report(Reconnecting{4, "after twenty"});

    EXPECT_EQ(expect_take<take::Report>(st).status, Status(Reconnecting{1, "before anything"}));
    EXPECT_EQ(numbers(st.packets(10)), count_from(0, 9));
    EXPECT_EQ(expect_take<take::Report>(st).status, Status(Reconnecting{2, "after ten"}));
    EXPECT_EQ(expect_take<take::Report>(st).status, Status(Reconnecting{3, "also after ten"}));
    EXPECT_EQ(numbers(st.packets(10)), count_from(10, 19));
    EXPECT_EQ(expect_take<take::Report>(st).status, Status(Reconnecting{4, "after twenty"}));
    // Each is told once.
    st.store.finish({StreamEnd::Kind::Failed, "gone"});
    const auto end = expect_take<take::End>(st);
    EXPECT_EQ(end.end.kind, StreamEnd::Kind::Failed);
    EXPECT_EQ(end.end.reason, "gone");
}

TEST(PacketStore, PaceLetsTheReceiverRunAheadUpToTheLead) {
    Made m({});
    Station& st = m.station;
    st.connect();
    st.send(30 * rig::kFramesPerSecond);
    // Within the lead pace does not wait: a stop asked later than it
    // would return finds it gone.
    std::stop_source later;
    std::jthread stopper([&](std::stop_token done) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait_for(lock, done, 10s, [] { return false; });
        later.request_stop();
    });
    EXPECT_TRUE(st.store.pace(later.get_token()));
    // A receiver asked to stop is told so.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(st.store.pace(stopped.get_token()));
}

TEST(PacketStore, PaceHoldsAReceiverPastTheLead) {
    Made m({});
    Station& st = m.station;
    const auto since = std::chrono::steady_clock::now();
    st.connect();
    // Half a second more audio than the lead, received at once.
    st.send((kReadAheadUs + 500'000) / kFrameUs);
    const int64_t over_us = end_of(st.sent - 1) - kReadAheadUs;
    ASSERT_GT(over_us, 400'000);
    std::stop_source never;
    EXPECT_TRUE(st.store.pace(never.get_token()));
    EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::microseconds(over_us));

    // Far past the lead it waits until it is stopped.
    st.send(60 * rig::kFramesPerSecond);
    std::atomic<int> result = -1;
    std::jthread receiver([&](std::stop_token stop) { result = st.store.pace(stop) ? 1 : 0; });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(result, -1) << "pace returned with a minute too much";
    receiver.request_stop();
    receiver.join();
    EXPECT_EQ(result, 0);
}

TEST(PacketStore, AFullMemoryBufferHoldsTheReceiverUntilTheDecoderTakesSome) {
    // Without time-shift the unheard audio is never overwritten: a station
    // far above radio bitrates fills memory within the lead and waits.
    Made m({.where = Where::Memory});
    Station& st = m.station;
    st.connect();
    constexpr size_t kSize = 4000;
    const int64_t count = static_cast<int64_t>(kMemoryBytes / 4 * 3 / (kSize + 56)) + 20;
    st.send(count, std::nullopt, false, kSize);
    ASSERT_LT(end_of(count), kReadAheadUs);
    std::atomic<bool> returned = false;
    std::jthread receiver([&](std::stop_token stop) { returned = st.store.pace(stop); });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned) << "the receiver went on with memory full";
    EXPECT_EQ(numbers(st.packets(100)), count_from(0, 99));
    receiver.join();
    EXPECT_TRUE(returned);
}

TEST(PacketStore, AFolderThatCannotBeMadeFallsBackToMemory) {
    testing::TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    Station st(StoreOptions{.folder = dir / "file" / "cache"});
    const auto notices = st.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, EngineNotice::Kind::TimeshiftOff);
    EXPECT_TRUE(notices[0].text.starts_with("time-shift off: cannot create cache folder"))
        << notices[0].text;
    st.connect();
    st.send(100);
    EXPECT_FALSE(st.store.view().available);
    EXPECT_EQ(drain(st), count_from(0, 99));
}

TEST(PacketStore, AFullDiskTurnsTimeshiftOffAndKeepsTheUnheardAudio) {
    struct Case {
        std::string what;
        int64_t heard;  // packets the decoder took before the disk filled
    };
    for (const Case& c : {Case{"nothing heard", 0}, Case{"some heard", 20}}) {
        SCOPED_TRACE(c.what);
        rig::SmallDisk disk(64 << 10);
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        Station st(StoreOptions{.folder = disk.path(), .max_bytes = 1 << 20});
        st.connect();
        st.send(c.heard + 1);
        EXPECT_EQ(numbers(st.packets(c.heard)), count_from(0, c.heard - 1));
        EXPECT_TRUE(st.store.view().available);
        std::vector<EngineNotice> notices;
        while (notices.empty() && st.sent < 1000) {
            st.send(1);
            notices = st.notices();
        }
        ASSERT_EQ(notices,
                  (std::vector<EngineNotice>{{EngineNotice::Kind::TimeshiftOff,
                                              "time-shift off: No space left on device"}}));
        EXPECT_FALSE(st.store.view().available);
        // Nothing lost: the packet the disk refused is there too, and what
        // comes next.
        const int64_t filled = st.sent;
        st.send(50);
        EXPECT_EQ(drain(st), count_from(c.heard, st.sent - 1)) << "filled at " << filled;
        EXPECT_TRUE(st.notices().empty()) << "told once";
    }
}

TEST(PacketStore, TheTwoThreadsTogether) {
    // The receiver as its thread runs it: append, write due songs, pace;
    // the decoder takes everything in order as it comes.
    for (Where where : {Where::Memory, Where::File}) {
        SCOPED_TRACE(where == Where::File ? "file" : "memory");
        Made m({.where = where});
        Station& st = m.station;
        constexpr int64_t kCount = 1500;
        std::atomic<int> due = 0;
        std::jthread receiver([&](std::stop_token stop) {
            st.connect();
            for (int64_t i = 0; i < kCount; ++i) {
                st.send(1,
                        i % 300 == 0 ? std::optional("Song " + std::to_string(i)) : std::nullopt);
                due += static_cast<int>(st.store.due_keeps(false).size());
                if (!st.store.pace(stop)) return;
            }
            due += static_cast<int>(st.store.due_keeps(true).size());
            st.store.finish({StreamEnd::Kind::Finished, ""});
        });
        st.store.set_recording(true, "Station");
        std::vector<int64_t> got;
        for (;;) {
            Take t = st.take();
            if (auto* p = std::get_if<take::Packet>(&t)) {
                got.push_back(rig::number_of(p->packet));
                st.store.set_heard(p->packet.end_us);
                continue;
            }
            EXPECT_TRUE(std::holds_alternative<take::End>(t)) << rig::describe(t);
            break;
        }
        receiver.join();
        EXPECT_EQ(got, count_from(0, kCount - 1));
        EXPECT_GE(due, 4) << "every song from the one heard when recording began";
    }
}

}  // namespace
}  // namespace orvane::audio::timeshift
