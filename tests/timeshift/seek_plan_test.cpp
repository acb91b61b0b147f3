// Where a seek lands in the time-shift buffer: every kind of seek against
// buffers without song marks, with one, with several and with a song whose
// start has already fallen out; never before the start, never past live.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/timeshift/seek_plan.hpp"

namespace orvane::timeshift {
namespace {

using To = audio::Seek::To;

constexpr int64_t s(double seconds) { return static_cast<int64_t>(seconds * 1'000'000); }

struct Buffer {
    int64_t heard_us, start_us, live_us;
    std::vector<int64_t> marks_us;
};

int64_t land(const Buffer& b, audio::Seek to) {
    return seek_target({b.heard_us, b.start_us, b.live_us, b.marks_us}, to);
}

// 10 s to 100 s held; songs start at 20 s, 50 s and 80 s.
const Buffer kThreeSongs{s(60), s(10), s(100), {s(20), s(50), s(80)}};

TEST(SeekPlan, EachKindOfSeekLandsWhereAListenerExpects) {
    struct Case {
        std::string what;
        Buffer buffer;
        audio::Seek seek;
        int64_t lands_us;
    };
    const Buffer no_marks{s(60), s(10), s(100), {}};
    const Buffer one_mark{s(60), s(10), s(100), {s(40)}};
    // The song heard began before the oldest audio held.
    const Buffer mark_before_start{s(30), s(10), s(100), {s(5), s(70)}};
    const std::vector<Case> cases = {
        // By: from what is heard, clamped to the buffer.
        {"back by 15 s", kThreeSongs, {To::By, -15'000}, s(45)},
        {"ahead by 15 s", kThreeSongs, {To::By, 15'000}, s(75)},
        {"by nothing stays", kThreeSongs, {To::By, 0}, s(60)},
        {"back past the start stops at the start", kThreeSongs, {To::By, -120'000}, s(10)},
        {"ahead past live stops at live", kThreeSongs, {To::By, 120'000}, s(100)},
        // Position: from the buffer's start.
        {"position 0 is the start", kThreeSongs, {To::Position, 0}, s(10)},
        {"position 25 s", kThreeSongs, {To::Position, 25'000}, s(35)},
        {"position past the length is live", kThreeSongs, {To::Position, 500'000}, s(100)},
        {"negative position is the start", kThreeSongs, {To::Position, -5'000}, s(10)},
        // SongStart.
        {"song start of the song heard", kThreeSongs, {To::SongStart}, s(50)},
        {"song start without marks is the start", no_marks, {To::SongStart}, s(10)},
        {"song start before the first mark is the start",
         {s(15), s(10), s(100), {s(20)}},
         {To::SongStart},
         s(10)},
        {"song start of a song begun before the buffer is the start",
         mark_before_start,
         {To::SongStart},
         s(10)},
        {"song start exactly at a mark stays",
         {s(50), s(10), s(100), {s(20), s(50)}},
         {To::SongStart},
         s(50)},
        // PreviousSong: the start of the song heard, or within the grace the
        // song before.
        {"previous song well into a song restarts it", kThreeSongs, {To::PreviousSong}, s(50)},
        {"previous song within the grace goes to the song before",
         {s(51), s(10), s(100), {s(20), s(50), s(80)}},
         {To::PreviousSong},
         s(20)},
        {"previous song just before the grace ends goes to the song before",
         {s(50) + kPreviousGraceUs - 1, s(10), s(100), {s(20), s(50), s(80)}},
         {To::PreviousSong},
         s(20)},
        {"previous song at the grace's end restarts the song",
         {s(50) + kPreviousGraceUs, s(10), s(100), {s(20), s(50), s(80)}},
         {To::PreviousSong},
         s(50)},
        {"previous song within the grace of the first song is the start",
         {s(21), s(10), s(100), {s(20), s(50)}},
         {To::PreviousSong},
         s(10)},
        {"previous song without marks is the start", no_marks, {To::PreviousSong}, s(10)},
        {"previous song before the first mark is the start",
         {s(15), s(10), s(100), {s(20)}},
         {To::PreviousSong},
         s(10)},
        {"previous song to one begun before the buffer is the start",
         {s(71), s(10), s(100), {s(5), s(70)}},
         {To::PreviousSong},
         s(10)},
        // NextSong: the next mark, live when there is none.
        {"next song", kThreeSongs, {To::NextSong}, s(80)},
        {"next song from the last song is live",
         {s(85), s(10), s(100), {s(20), s(50), s(80)}},
         {To::NextSong},
         s(100)},
        {"next song without marks is live", no_marks, {To::NextSong}, s(100)},
        {"next song before the first mark is the first mark",
         {s(15), s(10), s(100), {s(20), s(50)}},
         {To::NextSong},
         s(20)},
        {"next song after a song begun before the buffer",
         mark_before_start,
         {To::NextSong},
         s(70)},
        {"next song whose mark is past live stops at live",
         {s(60), s(10), s(100), {s(50), s(102)}},
         {To::NextSong},
         s(100)},
        {"next song with one mark already passed is live", one_mark, {To::NextSong}, s(100)},
        // Live.
        {"live", kThreeSongs, {To::Live}, s(100)},
        {"live of an empty buffer is its start", {0, 0, 0, {}}, {To::Live}, 0},
        // A live edge not yet past the start (just connected): the start.
        {"live behind the start is the start", {s(10), s(10), s(5), {}}, {To::Live}, s(10)},
        {"back by from a heard time past live", {s(120), s(10), s(100), {}}, {To::By, 0}, s(100)},
    };
    for (const Case& c : cases) EXPECT_EQ(land(c.buffer, c.seek), c.lands_us) << c.what;
}

TEST(SeekPlan, HugeOffsetsClampInsteadOfWrapping) {
    // An MPRIS client may ask for any offset; one that would overflow when
    // made µs still lands on the buffer's edge it points to.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        std::string what;
        audio::Seek seek;
        int64_t lands_us;
    };
    const std::vector<Case> cases = {
        {"by the largest ms", {To::By, kMax}, s(100)},
        {"by the smallest ms", {To::By, kMin}, s(10)},
        {"by a thousandth of the largest", {To::By, kMax / 1000 + 1}, s(100)},
        {"position the largest ms", {To::Position, kMax}, s(100)},
        {"position the smallest ms", {To::Position, kMin}, s(10)},
    };
    for (const Case& c : cases) EXPECT_EQ(land(kThreeSongs, c.seek), c.lands_us) << c.what;
}

TEST(SeekPlan, SongAtIsTheLastMarkAtOrBefore) {
    const std::vector<int64_t> marks = {s(20), s(50), s(80)};
    struct Case {
        int64_t at_us;
        std::optional<size_t> song;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {s(20) - 1, std::nullopt},
        {s(20), 0},
        {s(49), 0},
        {s(50), 1},
        {s(79), 1},
        {s(80), 2},
        {s(1000), 2},
        {-s(5), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(song_at(marks, c.at_us), c.song) << c.at_us;
    EXPECT_EQ(song_at({}, s(10)), std::nullopt);
    // Two marks at once (a title sent twice in a row): the later one.
    const std::vector<int64_t> twice = {s(20), s(20), s(30)};
    EXPECT_EQ(song_at(twice, s(25)), 1u);
}

}  // namespace
}  // namespace orvane::timeshift
