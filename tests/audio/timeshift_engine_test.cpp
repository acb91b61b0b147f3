// Time-shift through the whole engine: a live ICY station on loopback whose
// sound tells where in it the listener is (see timecode.hpp), played into
// the recording ALSA device; pausing, seeking, keeping songs and the
// buffer's bounds are checked against what was heard.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <thread>

#include "app/audio/engine.hpp"
#include "tests/audio/media.hpp"
#include "tests/audio/timecode.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/mpegts.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using ::orvane::testing::files_in;
namespace fs = std::filesystem;
namespace tone = orvane::testing::tone;
using test::Placed;
using test::TimecodeStation;

constexpr double kRate = 48000.0;
constexpr size_t kFrame = 2;  // stereo samples per frame in the recording
constexpr const char* kStationName = "Test FM";

size_t ms_to_samples(double ms) { return static_cast<size_t>(ms * kRate / 1000.0) * kFrame; }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The songs most tests play: three of 6 s, a repeat of the second's title
// (a song played again), and a long one the tests end in.
std::vector<test::ToneSong> usual_songs() {
    return {{"Alpha - One", 440, 6},
            {"Beta - Two", 660, 6},
            {"Gamma - Three", 880, 6},
            {"Beta - Two", 550, 6},
            {"Delta - Four", 770, 40}};
}

// One station served live (paced at its byte rate after a burst), one
// engine with time-shift in a cache folder, one recording.
class TimeshiftEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        songs_dir_ = new orvane::testing::TempDir;
        station_ =
            new TimecodeStation(test::make_timecode_station(songs_dir_->path(), usual_songs()));
    }
    static void TearDownTestSuite() {
        delete station_;
        delete songs_dir_;
    }

    void SetUp() override { capture.activate(); }

    const TimecodeStation& station() const { return *station_; }
    fs::path cache() const { return dir / "cache"; }
    fs::path recordings() const { return dir / "songs"; }

    // Serves `st` at /live with `burst_s` seconds sent at once.
    void serve(const TimecodeStation& st, double burst_s) {
        // A little over the byte rate: the metadata blocks take their share.
        server.add("/live",
                   orvane::testing::ServedStream{
                       .body = st.mp3,
                       .metaint = 1600,
                       .title_starts = st.title_starts,
                       .bytes_per_second = test::kStationBytesPerSecond + 20,
                       .burst = static_cast<size_t>(burst_s * test::kStationBytesPerSecond)});
    }

    // Starts the engine playing /live at full volume; false when it did not
    // begin to play within 10 s.
    bool start(TimeshiftOptions ts, const std::string& path = "/live") {
        auto spawned = AudioEngine::spawn({.timeshift = std::move(ts)});
        EXPECT_TRUE(spawned) << spawned.error().message;
        if (!spawned) return false;
        engine = std::make_unique<AudioEngine>(std::move(*spawned));
        engine->set_volume(1.0f);
        engine->play(Play{server.url(path), kStationName, std::nullopt});
        return wait_until(
            [&] {
                while (auto s = engine->next_status())
                    if (std::holds_alternative<status::Playing>(*s)) playing = true;
                return playing;
            },
            10s);
    }
    TimeshiftOptions usual_timeshift() const { return {1, 256ull << 20, cache(), recordings()}; }
    bool start() { return start(usual_timeshift()); }

    // Waits until `ms` of sound more than now are in the recording.
    bool hear(double ms) {
        const size_t want = capture.sample_count() + ms_to_samples(ms);
        return wait_until([&] { return capture.sample_count() >= want; }, 10s + 1ms * int(ms));
    }
    // Waits until what is heard stands `ms` into the buffer.
    bool heard_at_least(int64_t ms) {
        return wait_until([&] { return engine->timeshift().position_ms >= ms; }, 30s);
    }

    std::vector<float> left() const { return tone::channel(capture.samples(), 2, 0); }

    // Where the recorded left channel [at, at + len) (frames) was in the source.
    Placed place_at(const std::vector<float>& mono, size_t at, size_t len) const {
        if (at + len > mono.size()) return {};
        return test::place(std::span<const float>(mono).subspan(at, len), station());
    }

    std::vector<EngineNotice> notices() {
        std::vector<EngineNotice> all;
        while (auto n = engine->next_notice()) all.push_back(*n);
        return all;
    }

    orvane::testing::TempDir dir;
    orvane::testing::AlsaCapture capture{dir.path()};
    orvane::testing::AudioStreamServer server;
    std::unique_ptr<AudioEngine> engine;
    bool playing = false;

private:
    static inline orvane::testing::TempDir* songs_dir_ = nullptr;
    static inline TimecodeStation* station_ = nullptr;
};

constexpr size_t kSecond = 48000;  // frames of one channel

// The longest run of quiet 5 ms windows in `mono` from `from` on: its first
// and last frame.
std::pair<size_t, size_t> longest_quiet(const std::vector<float>& mono, size_t from) {
    const auto env = test::envelope_of(std::span<const float>(mono).subspan(from));
    const size_t w = static_cast<size_t>(kRate * test::kEnvelopeMs / 1000.0);
    size_t best_at = 0, best_len = 0, run = 0;
    for (size_t i = 0; i < env.size(); ++i) {
        run = env[i] < 0.01 ? run + 1 : 0;
        if (run > best_len) best_len = run, best_at = i + 1 - run;
    }
    return {from + best_at * w, from + (best_at + best_len) * w};
}

TEST_F(TimeshiftEngine, PauseHoldsTheSoundAndResumesWhereItStopped) {
    serve(station(), 2.0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(heard_at_least(3000));
    const size_t paused_at = capture.sample_count() / kFrame;
    engine->pause(true);
    std::this_thread::sleep_for(4s);
    // Paused 4 s: what is heard is as far behind live, in the first song,
    // and the second song has arrived behind it.
    const TimeshiftView view = engine->timeshift();
    EXPECT_TRUE(view.available);
    EXPECT_TRUE(view.paused);
    EXPECT_NEAR(double(view.behind_ms), 4000.0, 600.0);
    EXPECT_GE(view.position_ms, 3000);
    EXPECT_LT(view.position_ms, 4500);
    EXPECT_GE(view.length_ms, view.position_ms + 3500);
    ASSERT_GE(view.marks.size(), 2u);
    EXPECT_EQ(view.marks[0].title, "Alpha - One");
    EXPECT_TRUE(view.marks[0].playing);
    EXPECT_EQ(view.marks[0].position_ms, 0);
    EXPECT_EQ(view.marks[1].title, "Beta - Two");
    EXPECT_FALSE(view.marks[1].playing);
    EXPECT_NEAR(double(view.marks[1].position_ms - view.marks[0].position_ms), 6000.0, 30.0);
    engine->pause(false);
    ASSERT_TRUE(hear(2500));
    EXPECT_TRUE(wait_until([&] { return !engine->timeshift().paused; }, 2s));
    EXPECT_NEAR(double(engine->timeshift().behind_ms), 4000.0, 700.0) << "still shifted";

    const auto mono = left();
    const auto [quiet_from, quiet_to] = longest_quiet(mono, paused_at);
    const double quiet_ms = 1000.0 * double(quiet_to - quiet_from) / kRate;
    EXPECT_NEAR(quiet_ms, 4000.0, 500.0);
    // The second before the pause's fade and the second after the resume's
    // fade-in follow on in the source: the fades took 60 ms and 20 ms of it.
    const size_t before = quiet_from - kSecond - 60 * 48;
    const size_t after = quiet_to + 20 * 48;
    const Placed a = place_at(mono, before, kSecond);
    const Placed b = place_at(mono, after, kSecond);
    ASSERT_GT(a.score, 0.8);
    ASSERT_GT(b.score, 0.8);
    const double sound_between = 1000.0 * double(quiet_from - before + after - quiet_to) / kRate;
    const double skipped = b.source_ms - a.source_ms - sound_between;
    std::cout << "[ figures ] pause: silence " << quiet_ms << " ms, source skipped " << skipped
              << " ms across it, view behind " << view.behind_ms << " ms\n";
    EXPECT_NEAR(skipped, 0.0, 8.0) << "the sound jumped across the pause";
    EXPECT_NEAR(
        tone::dominant_frequency(std::span<const float>(mono).subspan(after, kSecond / 2), kRate),
        440.0, 3.0);
}

// Where the sound landed after a seek asked when the recording held
// `asked` samples: the first stretch after it that follows on into what
// is heard 1.2 s later; its source time and how long it took to be heard.
struct Landing {
    double source_ms = -1;
    double latency_ms = -1;
    double freq = 0;
};
Landing landing(const std::vector<float>& mono, size_t asked_frame, const TimecodeStation& st) {
    const size_t probe = asked_frame + kSecond * 12 / 10;
    Landing out;
    if (probe + kSecond > mono.size()) return out;
    const Placed later = test::place(std::span<const float>(mono).subspan(probe, kSecond), st);
    if (later.score < 0.8) return out;
    const size_t step = 480, len = kSecond * 3 / 10;
    for (size_t at = asked_frame; at < probe; at += step) {
        const double expect = later.source_ms - 1000.0 * double(probe - at) / kRate;
        const Placed p = test::place(std::span<const float>(mono).subspan(at, len), st, expect - 10,
                                     expect + 10);
        if (p.score > 0.8) {
            out.source_ms = p.source_ms;
            out.latency_ms = 1000.0 * double(at - asked_frame) / kRate;
            out.freq = tone::dominant_frequency(
                std::span<const float>(mono).subspan(at + 2400, kSecond / 4), kRate);
            return out;
        }
    }
    return out;
}

// Where a seek lands is read from the recording against where the buffer
// says it is heard; a sanitized build plays several times slower than the
// recording's pacing allows for, and hears every seek late by seconds, so
// the landings are checked in the plain build.
TEST_F(TimeshiftEngine, SeeksLandOnTheSongsAndNeverLeaveTheBuffer) {
#ifdef ORVANE_SANITIZED
    GTEST_SKIP() << "landings are timed against real time: checked in the plain build";
#endif
    serve(station(), 2.0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(heard_at_least(13000));  // a second into the third song
    const auto& starts = station().song_starts_ms;
    // The MP3 encoder's delay: the source's sound comes this much after
    // its bytes.
    constexpr double kDelay = 60.0;
    struct Case {
        const char* what;
        Seek seek;
        // Where the sound must land, from what is heard when it is asked.
        std::function<double(double heard_ms)> lands;
        double within_ms;
        double freq;
    };
    const std::vector<Case> cases = {
        {"back 10 s", {Seek::To::By, -10000}, [](double h) { return h - 10000; }, 150, 440},
        {"next song", {Seek::To::NextSong, 0}, [&](double) { return starts[1]; }, kDelay, 660},
        {"previous within its first 3 s: the song before",
         {Seek::To::PreviousSong, 0},
         [&](double) { return starts[0]; },
         kDelay,
         440},
        {"back past the start: the start",
         {Seek::To::By, -60000},
         [](double) { return 0.0; },
         kDelay,
         440},
        {"to a position", {Seek::To::Position, 13000}, [](double) { return 13000.0; }, 150, 880},
        {"the song's start",
         {Seek::To::SongStart, 0},
         [&](double) { return starts[2]; },
         kDelay,
         880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double heard = double(engine->timeshift().position_ms);
        const size_t asked = capture.sample_count() / kFrame;
        engine->seek(c.seek);
        ASSERT_TRUE(hear(2300));
        const Landing l = landing(left(), asked, station());
        std::cout << "[ figures ] seek " << c.what << ": landed at " << l.source_ms
                  << " ms of the source, heard " << l.latency_ms << " ms after the call\n";
        ASSERT_GE(l.source_ms, 0) << "no sound followed on after the seek";
        EXPECT_NEAR(l.source_ms, c.lands(heard), c.within_ms + kDelay);
        EXPECT_NEAR(l.freq, c.freq, 3.0);
        EXPECT_LT(l.latency_ms, 600.0);
        const TimeshiftView v = engine->timeshift();
        EXPECT_GT(v.behind_ms, 0);
        EXPECT_LE(v.position_ms, v.length_ms);
    }
    // Past live: live, and not behind any more; the song heard there
    // is the playing one.
    for (Seek to : {Seek{Seek::To::By, 600000}, Seek{Seek::To::Live, 0}}) {
        engine->seek(to);
        ASSERT_TRUE(hear(1500));
        const TimeshiftView v = engine->timeshift();
        EXPECT_EQ(v.behind_ms, 0);
        EXPECT_NEAR(double(v.position_ms), double(v.length_ms), 1000.0);
    }
}

json probe(const fs::path& path) {
    auto r = orvane::testing::run_process(
        {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

std::string tag(const json& info, const std::string& name) {
    const json& tags = info["format"].value("tags", json::object());
    for (const auto& [key, value] : tags.items()) {
        std::string k = key;
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (k == name && value.is_string()) return value.get<std::string>();
    }
    return "";
}

uint64_t mark_titled(const TimeshiftView& v, const std::string& title, size_t nth = 0) {
    for (const SongMark& m : v.marks)
        if (m.title == title && nth-- == 0) return m.id;
    return 0;
}

TEST_F(TimeshiftEngine, KeptSongsAreWholeTaggedFilesAndNeverReplaceEachOther) {
    // Sent 20 s ahead: every song but the last is in the buffer at once.
    serve(station(), 20.0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_until([&] { return engine->timeshift().marks.size() >= 4; }, 10s));
    const TimeshiftView v = engine->timeshift();
    const uint64_t first = mark_titled(v, "Beta - Two", 0);
    const uint64_t again = mark_titled(v, "Beta - Two", 1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(again, 0u);
    engine->keep_song({first, kStationName});
    engine->keep_song({again, kStationName});
    engine->keep_song({first, kStationName});
    // Both are written once the song after the second arrives (4 s on).
    ASSERT_TRUE(wait_until([&] { return files_in(recordings()).size() >= 2; }, 15s))
        << ::testing::PrintToString(files_in(recordings()));
    EXPECT_EQ(files_in(recordings()),
              (std::vector<std::string>{"Beta - Two (2).mp3", "Beta - Two.mp3"}));
    std::vector<std::string> texts;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& n : notices()) texts.push_back(n.text);
            return texts.size() >= 4;
        },
        5s));
    // The second is the newest song: kept when it ends. Sorted: two
    // threads tell them.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"already kept", "keeping the song until it ends",
                                               "kept Beta - Two (2).mp3", "kept Beta - Two.mp3"}));
    const TimeshiftView after = engine->timeshift();
    for (const SongMark& m : after.marks)
        EXPECT_EQ(m.kept, m.id == first || m.id == again) << m.title;

    const struct {
        const char* file;
        double freq;
        size_t song;
    } kept[] = {{"Beta - Two.mp3", 660, 1}, {"Beta - Two (2).mp3", 550, 3}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.file);
        const json info = probe(recordings() / k.file);
        ASSERT_TRUE(info.is_object());
        EXPECT_EQ(info["format"].value("format_name", ""), "mp3");
        EXPECT_EQ(info["streams"][0].value("codec_name", ""), "mp3");
        const double duration = std::stod(info["format"].value("duration", "0"));
        std::cout << "[ figures ] kept " << k.file << ": " << duration << " s\n";
        EXPECT_NEAR(duration, 6.0, 0.3);
        EXPECT_EQ(tag(info, "title"), "Two");
        EXPECT_EQ(tag(info, "artist"), "Beta");
        EXPECT_EQ(tag(info, "album"), kStationName);
        EXPECT_EQ(tag(info, "comment"), server.url("/live"));
        EXPECT_FALSE(tag(info, "date").empty());
        const auto sound = orvane::testing::tone::decode_first_channel(recordings() / k.file);
        ASSERT_GT(sound.size(), kSecond * 5);
        EXPECT_NEAR(tone::dominant_frequency(
                        std::span<const float>(sound).subspan(kSecond, kSecond), kRate),
                    k.freq, 3.0);
        // It holds the song from its start to its end.
        const Placed head = test::place(std::span<const float>(sound).first(kSecond), station());
        const Placed tail = test::place(std::span<const float>(sound).last(kSecond), station());
        std::cout << "[ figures ] kept " << k.file << ": from " << head.source_ms << " to "
                  << tail.source_ms + 1000 << " ms of the source\n";
        // (The encoder's delay puts the sound some 20 ms before its bytes.)
        EXPECT_NEAR(head.source_ms, station().song_starts_ms[k.song], 40.0);
        EXPECT_NEAR(tail.source_ms + 1000, station().song_starts_ms[k.song + 1], 40.0);
    }
}

TEST_F(TimeshiftEngine, ASongStillPlayingIsWrittenWhenItEndsAndACutOneIsPartial) {
    serve(station(), 2.0);
    ASSERT_TRUE(start());
    // The song heard: joined at the connection's start, so its start is
    // not known to be its own.
    engine->keep_song({std::nullopt, kStationName});
    ASSERT_TRUE(wait_until([&] { return engine->next_notice().has_value(); }, 5s));
    ASSERT_TRUE(hear(1000));
    EXPECT_TRUE(files_in(recordings()).empty()) << "written before the song ended";
    ASSERT_TRUE(wait_until([&] { return !files_in(recordings()).empty(); }, 10s));
    EXPECT_EQ(files_in(recordings()), std::vector<std::string>{"Alpha - One (partial).mp3"});
    EXPECT_NEAR(std::stod(probe(recordings() / "Alpha - One (partial).mp3")["format"].value(
                    "duration", "0")),
                6.0, 0.3);
    // The newest song, cut by the engine's end halfway.
    ASSERT_TRUE(
        wait_until([&] { return mark_titled(engine->timeshift(), "Beta - Two") != 0; }, 5s));
    engine->keep_song({mark_titled(engine->timeshift(), "Beta - Two"), kStationName});
    ASSERT_TRUE(hear(1000));
    engine.reset();
    EXPECT_EQ(files_in(recordings()),
              (std::vector<std::string>{"Alpha - One (partial).mp3", "Beta - Two (partial).mp3"}));
    const double cut = std::stod(
        probe(recordings() / "Beta - Two (partial).mp3")["format"].value("duration", "0"));
    std::cout << "[ figures ] cut song kept: " << cut << " s\n";
    EXPECT_GT(cut, 0.5);
    EXPECT_LT(cut, 5.9);
}

// An Ogg/Opus station with ICY titles: the kept song is an Ogg file of
// the Opus packets, as long as its marks are apart.
TEST_F(TimeshiftEngine, AnOpusSongIsKeptInOgg) {
    const test::MediaKind opus = test::all_media_kinds()[4];
    ASSERT_EQ(opus.name, "opus");
    const std::string body = test::make_media(dir.path(), opus, 440, 12);
    const size_t third = body.size() / 3;
    server.add("/live", orvane::testing::ServedStream{.body = body,
                                                      .metaint = 1000,
                                                      .title_starts = {{0, "Opus - One"},
                                                                       {third, "Opus - Two"},
                                                                       {2 * third, "Opus - Three"}},
                                                      .bytes_per_second = body.size() / 12,
                                                      .burst = body.size()});
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_until([&] { return engine->timeshift().marks.size() >= 3; }, 10s));
    const TimeshiftView v = engine->timeshift();
    const uint64_t two = mark_titled(v, "Opus - Two");
    ASSERT_NE(two, 0u);
    engine->keep_song({two, kStationName});
    ASSERT_TRUE(wait_until([&] { return !files_in(recordings()).empty(); }, 10s));
    EXPECT_EQ(files_in(recordings()), std::vector<std::string>{"Opus - Two.opus"});
    const json info = probe(recordings() / "Opus - Two.opus");
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["format"].value("format_name", ""), "ogg");
    EXPECT_EQ(info["streams"][0].value("codec_name", ""), "opus");
    const double marks_apart = double(v.marks[2].position_ms - v.marks[1].position_ms) / 1000.0;
    const double duration = std::stod(info["format"].value("duration", "0"));
    std::cout << "[ figures ] opus song kept: " << duration << " s, marks " << marks_apart
              << " s apart\n";
    EXPECT_NEAR(duration, marks_apart, 0.3);
    const auto sound =
        orvane::testing::tone::decode_first_channel(recordings() / "Opus - Two.opus");
    ASSERT_GT(sound.size(), kSecond * 2);
    EXPECT_NEAR(tone::dominant_frequency(
                    std::span<const float>(sound).subspan(kSecond / 2, kSecond), kRate),
                440.0, 3.0);
}

// A live HLS station as packagers make it: MPEG-TS segments of 48 AAC
// frames (1.024 s at 48 kHz) holding one tone per song, listed five at a
// time in a playlist that grows with the time since it was first served.
// The songs' titles come in the playlist (#EXTINF) or in the segments as
// timed ID3, on every segment or on each song's first only.
struct HlsTitles {
    enum class In { Playlist, TimedId3 } in;
    bool every_segment;
};

struct HlsSong {
    std::string title;
    double freq;
    size_t segments;
};

constexpr size_t kFramesPerSegment = 48;
constexpr double kSegmentMs = 1024.0;

class LiveHlsStation {
public:
    LiveHlsStation(const fs::path& dir, const std::vector<HlsSong>& songs, HlsTitles titles)
        : in_(titles.in) {
        std::vector<float> stereo;
        for (const HlsSong& song : songs) {
            const size_t frames = song.segments * kFramesPerSegment * 1024;
            for (size_t i = 0; i < frames; ++i) {
                const auto x = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * song.freq * double(i) / kRate));
                stereo.insert(stereo.end(), {x, x});
            }
            titles_.push_back(song.title);
            titles_.insert(titles_.end(), song.segments - 1,
                           titles.every_segment ? song.title : std::string());
        }
        std::vector<std::string> tags;
        if (in_ == HlsTitles::In::TimedId3)
            for (const std::string& t : titles_)
                tags.push_back(t.empty() ? t : orvane::testing::id3_title_tag(t));
        segments_ =
            orvane::testing::mpegts_segments(encode_adts(dir, stereo), kFramesPerSegment, tags);
    }

    // Serves the playlist at /hls/live.m3u8 with `ready` segments made when
    // it is first asked for, one more every 1.024 s.
    void serve(orvane::testing::AudioStreamServer& server, size_t ready) const {
        auto since = std::make_shared<std::optional<Clock::time_point>>();
        auto mu = std::make_shared<std::mutex>();
        server.add_generated("/hls/", [this, since, mu, ready](const std::string& path) {
            orvane::testing::ServedStream s;
            if (path == "/hls/live.m3u8") {
                std::lock_guard lock(*mu);
                if (!*since) *since = Clock::now();
                const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - **since);
                s.body = playlist(std::min(segments_.size(),
                                           ready + static_cast<size_t>(ms.count() / kSegmentMs)));
                s.content_type = "application/vnd.apple.mpegurl";
                return s;
            }
            const size_t n = std::strtoul(path.c_str() + std::strlen("/hls/seg-"), nullptr, 10);
            if (n < segments_.size()) s.body = segments_[n];
            s.content_type = "video/mp2t";
            return s;
        });
    }

private:
    static std::string encode_adts(const fs::path& dir, const std::vector<float>& stereo) {
        const auto raw = dir / "hls.f32";
        const auto out = dir / "hls.aac";
        {
            std::ofstream f(raw, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(stereo.data()),
                    static_cast<std::streamsize>(stereo.size() * sizeof(float)));
        }
        auto r = orvane::testing::run_process(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",   "-f",         "f32le",
             "-ar",    "48000",        "-ac",       "2",     "-i",   raw.string(), "-c:a",
             "aac",    "-b:a",         "128k",      "-f",    "adts", out.string()},
            {.timeout = 60s});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::ifstream f(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    std::string playlist(size_t ready) const {
        const size_t first = ready > 5 ? ready - 5 : 0;
        std::string list =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
            "#EXT-X-MEDIA-SEQUENCE:" +
            std::to_string(first) + "\n";
        for (size_t i = first; i < ready; ++i) {
            list += "#EXTINF:1.024,";
            if (in_ == HlsTitles::In::Playlist) list += titles_[i];
            list += "\nseg-" + std::to_string(i) + ".ts\n";
        }
        return list;
    }

    HlsTitles::In in_;
    std::vector<std::string> segments_;
    std::vector<std::string> titles_;  // of each segment ("" for none)
};

const SongMark* mark_of(const TimeshiftView& v, const std::string& title) {
    for (const SongMark& m : v.marks)
        if (m.title == title) return &m;
    return nullptr;
}

TEST_F(TimeshiftEngine, AnHlsSongIsKeptInMp4WithItsTitleAndSound) {
    const std::vector<HlsSong> songs = {{"Alpha - One", 440, 3},
                                        {"Beta - Two", 660, 2},
                                        {"Gamma - Three", 880, 3},
                                        {"Delta - Four", 550, 20}};
    using In = HlsTitles::In;
    const struct {
        const char* what;
        HlsTitles titles;
    } cases[] = {{"#EXTINF titles on every segment", {In::Playlist, true}},
                 {"timed ID3 on every segment", {In::TimedId3, true}},
                 {"timed ID3 at each song's start", {In::TimedId3, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::testing::TempDir run;
        const LiveHlsStation station(run.path(), songs, c.titles);
        orvane::testing::AudioStreamServer hls;
        // Five segments made: playing starts three from the newest, in the
        // first song's last, so the second's start is its own.
        station.serve(hls, 5);
        auto spawned =
            AudioEngine::spawn({.timeshift = TimeshiftOptions{1, 256ull << 20, run.path() / "cache",
                                                              run.path() / "songs"}});
        ASSERT_TRUE(spawned) << spawned.error().message;
        AudioEngine& e = *spawned;
        e.play(Play{hls.url("/hls/live.m3u8"), kStationName, std::nullopt});
        // The third song's first segment is made a second on.
        ASSERT_TRUE(wait_until([&] { return mark_of(e.timeshift(), "Gamma - Three"); }, 10s));
        const TimeshiftView v = e.timeshift();
        const SongMark* beta = mark_of(v, "Beta - Two");
        const SongMark* gamma = mark_of(v, "Gamma - Three");
        ASSERT_NE(beta, nullptr);
        // The buffer begins a segment before the second song, in the first.
        EXPECT_NEAR(double(beta->position_ms), kSegmentMs, 30.0) << "its start is off";
        const double marks_apart = double(gamma->position_ms - beta->position_ms);
        EXPECT_NEAR(marks_apart, 2 * kSegmentMs, 30.0);
        e.keep_song({beta->id, kStationName});
        // The song joined in its last segment, when its title came there:
        // its start is unknown.
        const SongMark* joined = mark_of(v, "Alpha - One");
        EXPECT_EQ(joined != nullptr, c.titles.every_segment);
        if (joined) {
            EXPECT_EQ(joined->position_ms, 0);
            e.keep_song({joined->id, kStationName});
        }
        const fs::path songs_dir = run.path() / "songs";
        const std::vector<std::string> want =
            joined ? std::vector<std::string>{"Alpha - One (partial).m4a", "Beta - Two.m4a"}
                   : std::vector<std::string>{"Beta - Two.m4a"};
        ASSERT_TRUE(wait_until([&] { return files_in(songs_dir).size() >= want.size(); }, 5s))
            << ::testing::PrintToString(files_in(songs_dir));
        EXPECT_EQ(files_in(songs_dir), want);
        if (joined) {
            EXPECT_NEAR(std::stod(probe(songs_dir / want[0])["format"].value("duration", "0")),
                        double(beta->position_ms) / 1000.0, 0.3);
        }

        const fs::path kept = songs_dir / "Beta - Two.m4a";
        ASSERT_TRUE(fs::exists(kept));
        const json info = probe(kept);
        ASSERT_TRUE(info.is_object());
        EXPECT_TRUE(info["format"].value("format_name", "").find("mp4") != std::string::npos)
            << info["format"].value("format_name", "");
        EXPECT_EQ(info["streams"][0].value("codec_name", ""), "aac");
        const double duration = std::stod(info["format"].value("duration", "0"));
        std::cout << "[ figures ] HLS song kept: " << duration << " s, marks " << marks_apart
                  << " ms apart\n";
        EXPECT_NEAR(duration, marks_apart / 1000.0, 0.3);
        EXPECT_EQ(tag(info, "title"), "Two");
        EXPECT_EQ(tag(info, "artist"), "Beta");
        // The song's own tone from its start to its end (the encoder's
        // delay puts the tone 21 ms after its frames).
        const auto sound = orvane::testing::tone::decode_first_channel(kept);
        ASSERT_GT(sound.size(), kSecond * 3 / 2);
        const auto freq_at = [&](size_t from) {
            return tone::dominant_frequency(
                std::span<const float>(sound).subspan(from, kSecond / 5), kRate);
        };
        EXPECT_NEAR(freq_at(kSecond / 10), 660.0, 3.0) << "its start";
        EXPECT_NEAR(freq_at(sound.size() / 2), 660.0, 3.0);
        EXPECT_NEAR(freq_at(sound.size() - kSecond * 3 / 10), 660.0, 3.0) << "its end";
    }
}

// The links of this process's open files that name `folder`.
std::vector<std::string> open_files_in(const fs::path& folder) {
    std::vector<std::string> links;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(folder.string())) links.push_back(target);
    }
    return links;
}

TEST_F(TimeshiftEngine, TheBufferKeepsItsByteBoundInAnUnlinkedFile) {
    // Songs of 2 s and a bound of about 5 s of them.
    const TimecodeStation st = test::make_timecode_station(dir.path(), {{"S - 1", 440, 2},
                                                                        {"S - 2", 550, 2},
                                                                        {"S - 3", 660, 2},
                                                                        {"S - 4", 770, 2},
                                                                        {"S - 5", 880, 2},
                                                                        {"S - 6", 990, 30}});
    serve(st, 1.0);
    ASSERT_TRUE(start({1, 96 << 10, cache(), recordings()}));
    ASSERT_TRUE(heard_at_least(1000));
    const auto files = open_files_in(cache());
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(files[0].ends_with("(deleted)")) << files[0];
    EXPECT_TRUE(files_in(cache()).empty()) << "the buffer's file has a name";

    ASSERT_TRUE(hear(9000));
    const TimeshiftView v = engine->timeshift();
    EXPECT_TRUE(v.available);
    // 96 KiB of packets and their heads: a little under 6 s.
    std::cout << "[ figures ] 96 KiB buffer holds " << v.length_ms << " ms\n";
    EXPECT_GT(v.length_ms, 3500);
    EXPECT_LT(v.length_ms, 6200);
    EXPECT_NEAR(double(v.position_ms), double(v.length_ms), 1000.0);
    ASSERT_FALSE(v.marks.empty());
    EXPECT_NE(v.marks[0].title, "S - 1") << "the oldest song stayed";
    EXPECT_EQ(v.marks[0].position_ms, 0);
    for (size_t i = 1; i < v.marks.size(); ++i)
        EXPECT_GT(v.marks[i].position_ms, v.marks[i - 1].position_ms);
        // The buffer's start is as far back as a seek goes (timed against the
        // recording: in the plain build only, see SeeksLandOnTheSongs...).
#ifndef ORVANE_SANITIZED
    const size_t asked = capture.sample_count() / kFrame;
    const double live_source = [&] {
        const auto mono = left();
        return test::place(std::span<const float>(mono).last(kSecond), st).source_ms + 1000.0;
    }();
    engine->seek({Seek::To::Position, -5000});
    ASSERT_TRUE(hear(2300));
    const Landing l = landing(left(), asked, st);
    ASSERT_GE(l.source_ms, 0);
    EXPECT_NEAR(l.source_ms, live_source - double(v.length_ms), 700.0);
#endif

    engine.reset();
    EXPECT_TRUE(open_files_in(cache()).empty()) << "the buffer's file outlived the engine";
    EXPECT_TRUE(files_in(cache()).empty());
}

// A tmpfs of `size` mounted on `at` for as long as the object lives.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(TimeshiftEngine, AFullDiskTurnsTimeshiftOffAndTheSoundGoesOn) {
    SmallDisk disk(cache(), "512k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // 40 s at once: more than the disk holds.
    serve(station(), 40.0);
    ASSERT_TRUE(start());
    const size_t from = capture.sample_count() / kFrame;
    std::optional<EngineNotice> off;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& n : notices())
                if (n.kind == EngineNotice::Kind::TimeshiftOff) off = n;
            return off.has_value();
        },
        10s));
    EXPECT_EQ(off->text, "time-shift off: No space left on device");
    EXPECT_FALSE(engine->timeshift().available);
    // Three seconds of sound after the first.
    size_t sound = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto now = left();
            if (now.size() <= from) return false;
            sound = from + tone::first_above(std::span<const float>(now).subspan(from), 0.01);
            return now.size() > sound + kSecond * 3;
        },
        15s));
    std::cout << "[ figures ] full disk: first sound " << 1000.0 * double(sound - from) / kRate
              << " ms after Playing\n";
    const auto mono = left();
    ASSERT_GT(mono.size(), sound + kSecond * 3);
    const auto quiet = longest_quiet(mono, sound + 48 * 30);
    const double quiet_ms = 1000.0 * double(quiet.second - quiet.first) / kRate;
    // The source's own silences are 20 ms.
    EXPECT_LT(quiet_ms, 30.0) << "a gap in the sound";
    const Placed a = place_at(mono, sound + kSecond / 2, kSecond);
    const Placed b = place_at(mono, mono.size() - kSecond - kSecond / 4, kSecond);
    ASSERT_GT(a.score, 0.8);
    ASSERT_GT(b.score, 0.8);
    const double heard_between =
        1000.0 * double(mono.size() - kSecond - kSecond / 4 - sound - kSecond / 2) / kRate;
    EXPECT_NEAR(b.source_ms - a.source_ms, heard_between, 30.0) << "the sound skipped or repeated";
    engine.reset();  // before the disk goes
}

}  // namespace
}  // namespace orvane::audio
