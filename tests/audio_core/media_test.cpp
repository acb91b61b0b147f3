// What a desktop media control sees: stream titles split into artist and
// song, station ids as track paths, the playback word per engine status and
// the addresses a remote caller may play.

#include <gtest/gtest.h>

#include "core/playback/media.hpp"

namespace orvane::audio::media {
namespace {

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
    EXPECT_EQ(t.id, "/org/orvane/station/9617a958_2d0601_2d11e8_2dae97_2d52543be04c81");
    EXPECT_EQ(t.title, "Alone Together");
    EXPECT_EQ(t.artist, "Chet Baker");
    EXPECT_EQ(t.album, "Jazz FM");
    EXPECT_EQ(t.url, "http://x/jazz");

    for (std::optional<std::string> none :
         {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        Track bare = make_track("id", "Jazz FM", "http://x", none);
        EXPECT_EQ(bare.title, "Jazz FM");
        EXPECT_FALSE(bare.artist);
    }

    // Control characters and invalid bytes never leave the program.
    Track dirty =
        make_track("id", "Bad\x1b[2JName", "http://x", std::string("Art\x07ist - So\xffng"));
    EXPECT_EQ(dirty.album, "Bad\uFFFD[2JName");
    EXPECT_EQ(dirty.artist, "Art\uFFFDist");
    EXPECT_EQ(dirty.title, "So\uFFFDng");
}

TEST(MediaTrack, PathsAreValidAndDistinct) {
    EXPECT_EQ(track_path(""), kNoTrackPath);
    EXPECT_EQ(track_path("abcXYZ019"), "/org/orvane/station/abcXYZ019");
    // "a_2d" and "a-" must not meet: the escape character itself is escaped.
    EXPECT_EQ(track_path("a-"), "/org/orvane/station/a_2d");
    EXPECT_EQ(track_path("a_2d"), "/org/orvane/station/a_5f2d");
    EXPECT_EQ(track_path("\xc3\xa9/."), "/org/orvane/station/_c3_a9_2f_2e");
}

TEST(MediaPlayback, EveryStatusHasItsWord) {
    EXPECT_EQ(playback_of(status::Idle{}), Playback::Stopped);
    EXPECT_EQ(playback_of(status::Buffering{}), Playback::Playing);
    EXPECT_EQ(playback_of(status::Playing{44100, 2, std::nullopt}), Playback::Playing);
    EXPECT_EQ(playback_of(status::Error{"gone"}), Playback::Stopped);
    EXPECT_EQ(playback_word(Playback::Playing), "Playing");
    EXPECT_EQ(playback_word(Playback::Stopped), "Stopped");
}

TEST(MediaUri, OnlyHttpAddressesWithAHost) {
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
