// What a desktop media control sees: stream titles split into artist and
// song, station ids as track paths, the playback word per engine status and
// the addresses a remote caller may play.

#include <gtest/gtest.h>

#include "core/playback/media.hpp"

namespace orvane::audio::media {
namespace {

// The title is trimmed and cut at the first hyphen or en dash that has spaces around it. Unless
// both sides hold text, the whole trimmed title becomes the song and the artist stays unset, so
// "Artist only - " gives the song "Artist only -".
TEST(MediaTitle, SplitsArtistAndSong) {
    struct Case {
        std::string title;
        std::optional<std::string> artist;
        std::string song;
    };
    const std::vector<Case> cases = {
        {"Miles Davis - So What", "Miles Davis", "So What"},
        {"  Miles Davis  -  So What  ", "Miles Davis", "So What"},
        {"A - B - C", "A", "B - C"},  // the first separator splits
        {"Nina Simone \u2013 Feeling Good", "Nina Simone", "Feeling Good"},  // en dash
        {"Jay-Z", std::nullopt, "Jay-Z"},  // a hyphen inside a word
        {"News at nine", std::nullopt, "News at nine"},
        {" - Song only", std::nullopt, "- Song only"},  // empty artist: the whole text
        {"Artist only - ", std::nullopt, "Artist only -"},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        TitleParts p = split_title(c.title);
        EXPECT_EQ(p.artist, c.artist) << c.title;
        EXPECT_EQ(p.song, c.song) << c.title;
    }
}

TEST(MediaTrack, TitleFallsBackToTheStationAndTextsAreSanitized) {
    Track t = make_track("9617a958-0601-11e8-ae97-52543be04c81", "Jazz FM", "http://x/jazz",
                         std::string("Chet Baker - Alone Together"));
    // A hyphen is byte 2d in hex and turns into "_2d", so the four hyphens of this id become four
    // escapes while its letters and digits pass unchanged.
    EXPECT_EQ(t.id, "/org/orvane/station/9617a958_2d0601_2d11e8_2dae97_2d52543be04c81");
    EXPECT_EQ(t.title, "Alone Together");
    EXPECT_EQ(t.artist, "Chet Baker");
    EXPECT_EQ(t.album, "Jazz FM");
    EXPECT_EQ(t.url, "http://x/jazz");

    // A missing title and one of blanks alone must read alike: the station's name stands in as the
    // title and the artist stays unset.
    for (std::optional<std::string> none :
         {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        Track bare = make_track("id", "Jazz FM", "http://x", none);
        EXPECT_EQ(bare.title, "Jazz FM");
        EXPECT_FALSE(bare.artist);
    }

    // Control characters and invalid bytes never leave the program.
    Track dirty =
        make_track("id", "Bad\x1b[2JName", "http://x", std::string("Art\x07ist - So\xffng"));
    // One bad byte becomes one U+FFFD and its neighbours stay: ESC is replaced, but the "[2J"
    // after it is printable text and is kept. The stream title still splits at " - " although both
    // halves hold a bad byte.
    EXPECT_EQ(dirty.album, "Bad\uFFFD[2JName");
    EXPECT_EQ(dirty.artist, "Art\uFFFDist");
    EXPECT_EQ(dirty.title, "So\uFFFDng");
}

TEST(MediaTrack, PathsAreValidAndDistinct) {
    EXPECT_EQ(track_path(""), kNoTrackPath);
    EXPECT_EQ(track_path("abcXYZ019"), "/org/orvane/station/abcXYZ019");
    // "a_2d" and "a-" must not meet: the escape character itself is escaped.
    EXPECT_EQ(track_path("a-"), "/org/orvane/station/a_2d");
    // The underscore is byte 5f, so "a_2d" becomes "a", "_5f", "2d". Left as it is, it would give
    // the same path as "a-", and two stations would share one track id.
    EXPECT_EQ(track_path("a_2d"), "/org/orvane/station/a_5f2d");
    // Escaping goes by bytes, not characters: the two UTF-8 bytes of one accented letter give two
    // escapes. The slash must be escaped too, or it would start another path element.
    EXPECT_EQ(track_path("\xc3\xa9/."), "/org/orvane/station/_c3_a9_2f_2e");
}

// Buffering already counts as Playing, and an error counts as Stopped. None of the statuses here
// maps to Paused, so that word is checked on its own.
TEST(MediaPlayback, EveryStatusHasItsWord) {
    EXPECT_EQ(playback_of(status::Idle{}), Playback::Stopped);
    EXPECT_EQ(playback_of(status::Buffering{}), Playback::Playing);
    EXPECT_EQ(playback_of(status::Playing{44100, 2, std::nullopt}), Playback::Playing);
    EXPECT_EQ(playback_of(status::Error{"gone"}), Playback::Stopped);
    EXPECT_EQ(playback_word(Playback::Playing), "Playing");
    EXPECT_EQ(playback_word(Playback::Paused), "Paused");
    EXPECT_EQ(playback_word(Playback::Stopped), "Stopped");
}

TEST(MediaPosition, AJumpIsASeekNotTimePassing) {
    using std::chrono::milliseconds;
    // A buffer 30 s behind live; what is heard 60 s from its start.
    auto buffered = [](Playback p, int64_t behind_s, int64_t position_s = 60,
                       std::string station = "st") {
        // The times are given in seconds and stored in microseconds. The default position of 60 s
        // is kept by cases where only the distance behind live matters.
        State s;
        s.playback = p;
        s.track = make_track(station, "Jazz FM", "http://x/jazz", std::nullopt);
        s.can_pause = s.can_seek = true;
        s.behind_us = behind_s * 1'000'000;
        s.position_us = position_s * 1'000'000;
        return s;
    };
    const State playing = buffered(Playback::Playing, 30);
    const State paused = buffered(Playback::Paused, 30);
    // The track stays that of the playing state, so the two time-shift cases below cannot pass
    // merely because the station changed.
    State unbuffered = playing;
    unbuffered.can_pause = unbuffered.can_seek = false;
    unbuffered.behind_us = unbuffered.position_us = 0;
    struct Case {
        const char* name;
        State before, after;
        int64_t elapsed_ms;
        bool jumped;
    };
    // While playing, the distance behind live should hold; while paused, it may grow by the time
    // elapsed. Pausing from 30 s behind to 32 s after 2 s is therefore no jump, but 30 s to 40 s
    // within 0.1 s is one. A change of station or of the ability to seek is not a jump, however
    // far the numbers move.
    const std::vector<Case> cases = {
        {"playing on", playing, buffered(Playback::Playing, 30, 65), 5000, false},
        {"at live a full buffer's position stands still", buffered(Playback::Playing, 0),
         buffered(Playback::Playing, 0), 5000, false},
        {"back 10 s", playing, buffered(Playback::Playing, 40, 50), 100, true},
        {"forward 10 s", playing, buffered(Playback::Playing, 20, 70), 100, true},
        {"to live", playing, buffered(Playback::Playing, 0, 90), 100, true},
        {"paused: falls behind by the time elapsed", paused, buffered(Playback::Paused, 35), 5000,
         false},
        {"paused past a full buffer: stays at its end", paused, buffered(Playback::Paused, 30),
         5000, false},
        {"pausing", playing, buffered(Playback::Paused, 32), 2000, false},
        {"resuming", paused, buffered(Playback::Playing, 32), 2000, false},
        {"paused: back 10 s", paused, buffered(Playback::Paused, 40), 100, true},
        {"paused: to live", paused, buffered(Playback::Paused, 0), 100, true},
        {"time-shift starts", unbuffered, playing, 100, false},
        {"time-shift ends", playing, unbuffered, 100, false},
        {"another station", playing, buffered(Playback::Playing, 0, 0, "other"), 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(position_jumped(c.before, c.after, milliseconds(c.elapsed_ms)), c.jumped)
            << c.name;

    // Within a second is lag, past it a jump.
    State near = playing, far = playing;
    // With no time elapsed the expected distance stays 30 s, so 30.999 s is still tolerated and
    // 31.001 s is not. The position is left alone, which shows that the distance behind live alone
    // can decide.
    near.behind_us += 999'000;
    far.behind_us += 1'001'000;
    EXPECT_FALSE(position_jumped(playing, near, milliseconds(0)));
    EXPECT_TRUE(position_jumped(playing, far, milliseconds(0)));
}

TEST(MediaUri, OnlyHttpAddressesWithAHost) {
    // The scheme matches in any letter case but must be the very start of the text, so leading
    // blanks and a "concat:" prefix are refused. Valid UTF-8 beyond ASCII is accepted, while
    // spaces, control characters and broken bytes are not. The last address is 5012 bytes long and
    // fails for its length alone.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1:8000/mp3", true},
        {"HTTPS://radio.example/live?x=1", true},
        {"http://h\xc3\xa9.example/", true},
        {"file:///etc/passwd", false},
        {"ftp://host/x", false},
        {"http:/host", false},
        {"http://", false},
        {"http:///path", false},
        {"http://host/a b", false},
        {"http://host/\x01", false},
        {"http://host/\xc2\x85", false},  // C1 control
        {"http://host/\xff", false},
        {"  http://host/", false},
        {"concat:http://a|http://b", false},
        {"http://host/" + std::string(5000, 'a'), false},
    };
    for (const auto& [uri, ok] : cases) EXPECT_EQ(is_stream_uri(uri), ok) << uri;
}

}  // namespace
}  // namespace orvane::audio::media
