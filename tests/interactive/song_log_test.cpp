// The song log as a user meets it: the real program in a tmux pane playing a
// local ICY stream whose titles change, the log read back from the cache
// file, and the song view (search, play, copy through OSC 52, liked songs)
// over a cache file the test prepared.

#include <gtest/gtest.h>

#include <thread>

#include "core/catalog/cache.hpp"
#include "core/text/text.hpp"
#include "tests/support/process.hpp"
#include "tests/interactive/program_test.hpp"
#include "tests/support/audio_stream_server.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using catalog::Song;

constexpr uint32_t kWavRate = 48000;
constexpr uint32_t kWavBytesPerSecond = kWavRate * 2 * 2;  // stereo, 16 bits
// A metadata block every tenth of a second.
constexpr size_t kMetaint = kWavBytesPerSecond / 10;

void put_le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// `seconds` of silence as a 48 kHz stereo 16-bit WAV file: the byte rate is
// exact, so the titles below change at known times of the sound.
std::string silent_wav(uint32_t seconds) {
    const uint32_t data = seconds * kWavBytesPerSecond;
    std::string out = "RIFF";
    put_le(out, 36 + data, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 2, 2);
    put_le(out, kWavRate, 4);
    put_le(out, kWavBytesPerSecond, 4);
    put_le(out, 4, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data, 4);
    out.append(data, '\0');
    return out;
}

// A stream whose title is `titles[i]` during its second i.
ServedStream titled_stream(const std::vector<std::string>& titles) {
    return ServedStream{.body = silent_wav(static_cast<uint32_t>(titles.size())),
                        .metaint = kMetaint,
                        .titles = titles,
                        .blocks_per_title = 10};
}

std::vector<std::string> seconds_of(const std::string& title, size_t n) {
    return std::vector<std::string>(n, title);
}

class SongLogProgram : public ProgramTest {
protected:
    const FakeStation echo{"st-echo", "Echo Songs", "", "DE", "songs"};
    const FakeStation fox{"st-fox", "Foxtrot Radio", "http://127.0.0.1:9/fox", "AT", "songs"};

    // Offers the stations with Echo at `echo_path` of the stream server and
    // caches them.
    void offer_stations(const std::string& echo_path) {
        FakeStation e = echo;
        e.url = server.url(echo_path);
        directory->answer(200, directory_reply({e, fox}));
        install.fill_cache(directory->base_url(), "songs");
    }
    void open_and_start() {
        pane = std::make_unique<TmuxPane>(install.dir(), env(directory->base_url()));
        start();
        ASSERT_TRUE(pane->wait_text("2 results")) << pane->capture();
    }
    // Esc closes the view; a key typed hard after it would be read with it
    // as one Alt key, as from any terminal.
    void close_song_view() {
        pane->keys("Escape");
        ASSERT_TRUE(pane->wait_for([](const std::string& s) {
            return !contains(s, "songs heard") && !contains(s, "liked songs");
        })) << pane->capture();
    }
    void quit() {
        pane->keys("q");
        ASSERT_NO_FATAL_FAILURE(back_in_shell());
    }
    std::vector<Song> logged() {
        auto cache = catalog::Cache::open(install.data("stations.db"));
        EXPECT_TRUE(cache) << cache.error().message;
        if (!cache) return {};
        auto rows = cache->song_log().list({});
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? *rows : std::vector<Song>{};
    }
    // The index of the first screen line holding both texts (a row of the
    // song view names the station and the title), or -1.
    static int line_of(const std::string& screen, const std::string& station,
                       const std::string& title) {
        int n = 0;
        size_t start = 0;
        for (size_t nl; (nl = screen.find('\n', start)) != std::string::npos; start = nl + 1, ++n) {
            const std::string line = screen.substr(start, nl - start);
            if (contains(line, station) && contains(line, title)) return n;
        }
        return -1;
    }

    AudioStreamServer server;
};

TEST_F(SongLogProgram, RecordsEachSongWithItsStationFoldingShortAndRepeatedTitles) {
    // The first seconds are read ahead at once to fill the buffers, so the
    // first title is long enough to play 5 s after them.
    std::vector<std::string> titles = seconds_of("Song One", 10);
    for (auto [title, n] :
         {std::pair{"Jingle", 1}, {"Song One", 5}, {"Song Two", 7}, {"Song Three", 30}}) {
        auto more = seconds_of(title, n);
        titles.insert(titles.end(), more.begin(), more.end());
    }
    server.add("/songs", titled_stream(titles));
    offer_stations("/songs");
    ASSERT_NO_FATAL_FAILURE(open_and_start());
    pane->keys("Enter");  // Echo, the first row
    ASSERT_TRUE(pane->wait_for(
        [](const std::string& s) { return contains(line_containing(s, "♪"), "Song Three"); }, 45s))
        << pane->capture() << install.read_data("orvane.log");

    // The view lists them newest first while the last one plays.
    pane->keys("N");
    ASSERT_TRUE(pane->wait_text("songs heard · 3 shown")) << pane->capture() << install.read_data("orvane.log");
    const std::string view = pane->capture();
    const int three = line_of(view, "Echo Songs", "Song Three"),
              two = line_of(view, "Echo Songs", "Song Two"),
              one = line_of(view, "Echo Songs", "Song One");
    EXPECT_GT(three, 3) << "below the header: " << view;
    EXPECT_EQ(two, three + 1) << view;
    EXPECT_EQ(one, three + 2) << view;
    EXPECT_FALSE(contains(view, "Jingle")) << view;
    ASSERT_NO_FATAL_FAILURE(close_song_view());
    ASSERT_NO_FATAL_FAILURE(quit());

    // Song Three, cut short by the quit, keeps its row only if it played
    // 5 s by then (a slow machine takes a while to quit).
    std::vector<Song> rows = logged();
    ASSERT_FALSE(rows.empty());
    if (rows.front().heard.title == "Song Three") {
        EXPECT_GE(rows.front().played, 5s);
        rows.erase(rows.begin());
    }
    ASSERT_EQ(rows.size(), 2u);
    const Song &second = rows[0], &first = rows[1];
    EXPECT_EQ(second.heard.title, "Song Two");
    EXPECT_EQ(first.heard.title, "Song One");
    for (const Song& s : rows) {
        EXPECT_EQ(s.heard.station_uuid, "st-echo");
        EXPECT_EQ(s.heard.station_name, "Echo Songs");
        EXPECT_EQ(s.heard.station_url, server.url("/songs"));
        EXPECT_FALSE(s.liked);
    }
    // Song One's two plays (the first cut short by the read-ahead) are one
    // row, and Song Two played its seven seconds.
    // (The upper bounds leave room for a loaded machine playing slowly.)
    EXPECT_GE(first.played, 10s);
    EXPECT_LE(first.played, 30s);
    EXPECT_GE(second.played, 6s);
    EXPECT_LE(second.played, 20s);
    // Song Two started after Song One's first play and the jingle.
    EXPECT_GE(second.started - first.started, 11s);
}

// A cache with three logged songs, the newest with a title made to steer a
// terminal; Echo plays "Live Now".
class SongView : public SongLogProgram {
protected:
    static constexpr const char* kHostile = "Evil\x1b]52;c;QUFB\x07 Title\nrm -rf";

    void SetUp() override {
        SongLogProgram::SetUp();
        server.add("/live", titled_stream(seconds_of("Live Now", 60)));
        offer_stations("/live");
        auto cache = catalog::Cache::open(install.data("stations.db"));
        ASSERT_TRUE(cache) << cache.error().message;
        catalog::SongLog log = cache->song_log();
        const auto now = catalog::song_log::Clock::now();
        auto add = [&](std::string title, const FakeStation& st, int minutes_ago, bool liked) {
            Song s;
            s.heard = {st.uuid, st.name, st.url, std::move(title)};
            s.started = now - std::chrono::minutes(minutes_ago);
            s.played = 180s;
            s.liked = liked;
            ASSERT_TRUE(log.insert(s));
        };
        add("Quick Brown - Fox Song", fox, 30, false);
        add("Echo Hit - Alpha", echo, 20, true);
        add(kHostile, fox, 10, false);
    }
};

TEST_F(SongView, SearchesPlaysLikesAndListsTheLikedSongs) {
    ASSERT_NO_FATAL_FAILURE(open_and_start());
    pane->keys("N");
    ASSERT_TRUE(pane->wait_text("songs heard · 3 shown")) << pane->capture() << install.read_data("orvane.log");
    std::string screen = pane->capture();
    const int hostile = line_of(screen, "Foxtrot Radio", "Evil"),
              hit = line_of(screen, "Echo Songs", "Echo Hit"),
              fox_song = line_of(screen, "Foxtrot Radio", "Fox Song");
    EXPECT_GT(hostile, 3) << screen;
    EXPECT_EQ(hit, hostile + 1) << screen;
    EXPECT_EQ(fox_song, hostile + 2) << screen;
    EXPECT_TRUE(contains(line_containing(screen, "Echo Hit"), "♥")) << "liked: " << screen;
    EXPECT_TRUE(contains(line_containing(screen, "Evil"), "Title rm -rf"))
        << "a line break shows as a space: " << screen;

    // The station's name is searched too: "fox" finds both Foxtrot songs.
    pane->keys("/");
    pane->type("FOX");
    ASSERT_TRUE(pane->wait_text("songs heard · 2 shown")) << pane->capture();
    EXPECT_FALSE(contains(pane->capture(), "Echo Hit"));
    pane->keys("C-u");
    pane->type("alph");
    ASSERT_TRUE(pane->wait_text("songs heard · 1 shown")) << pane->capture();
    pane->keys("Enter");  // done typing
    pane->keys("Enter");  // play that song's station
    ASSERT_TRUE(live("Echo Songs")) << pane->capture();
    ASSERT_TRUE(pane->wait_text("♪ Live Now")) << pane->capture();

    pane->keys("L");
    ASSERT_TRUE(pane->wait_text("♥ Live Now")) << pane->capture();
    pane->keys("N");
    pane->keys("Tab");  // liked only; the view kept its search

    ASSERT_TRUE(pane->wait_text("liked songs · 1 shown")) << pane->capture();
    pane->keys("/");
    pane->keys("C-u");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("liked songs · 2 shown")) << pane->capture();
    screen = pane->capture();
    const int live_now = line_of(screen, "Echo Songs", "Live Now");
    EXPECT_GT(live_now, 3) << screen;
    EXPECT_EQ(line_of(screen, "Echo Songs", "Echo Hit"), live_now + 1) << screen;
    EXPECT_EQ(line_of(screen, "Foxtrot", "Fox Song"), -1) << screen;
    ASSERT_NO_FATAL_FAILURE(close_song_view());
    ASSERT_NO_FATAL_FAILURE(quit());

    const std::vector<Song> rows = logged();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].heard.title, "Live Now");
    EXPECT_EQ(rows[0].heard.station_uuid, "st-echo");
    EXPECT_TRUE(rows[0].liked);
}

TEST_F(SongView, CopiesTheTitleThroughOsc52Cleaned) {
    ASSERT_NO_FATAL_FAILURE(open_and_start());
    const auto out = install.dir() / "pane-output.bin";
    pane->record_output(out);
    pane->accept_clipboard();
    pane->keys("N");
    ASSERT_TRUE(pane->wait_text("songs heard · 3 shown")) << pane->capture() << install.read_data("orvane.log");
    pane->keys("y");  // the newest, hostile title is under the cursor
    ASSERT_TRUE(pane->wait_text("copied: Evil")) << pane->capture();

    // What the terminal got: one OSC 52 sequence, the title inside it only
    // as base64, so none of its own escapes reached the terminal.
    std::string written;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        written = read_text(out);
        if (contains(written, "\x1b]52;c;")) break;
        std::this_thread::sleep_for(50ms);
    }
    const size_t osc = written.find("\x1b]52;c;");
    ASSERT_NE(osc, std::string::npos);
    const size_t end = written.find('\x07', osc);
    ASSERT_NE(end, std::string::npos);
    const std::string payload = written.substr(osc + 7, end - osc - 7);
    EXPECT_EQ(payload.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos)
        << payload;
    EXPECT_FALSE(contains(written, "\x1b]52;c;QUFB")) << "the title's own sequence never went out";

    // tmux decoded it into its buffer: the title as the interface shows it.
    const std::string want = "Evil" + std::string(text::kReplacement) + "]52;c;QUFB" +
                             std::string(text::kReplacement) + " Title rm -rf";
    std::string copied;
    const bool got = pane->wait_for([&](const std::string&) {
        copied = pane->clipboard();
        return copied == want;
    });
    EXPECT_TRUE(got) << copied;
    ASSERT_NO_FATAL_FAILURE(close_song_view());
    ASSERT_NO_FATAL_FAILURE(quit());
}

}  // namespace
}  // namespace orvane::testing
