#pragma once
// The name and tags of a kept song's file, from what the station sent: its
// stream title, its name and address, and when the song began. All of it
// is outside text that ends up in a path and in tags other programs read,
// so names are cleaned for every file system a song may be copied to (a
// FAT stick included) and tags for any program that shows them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::audio::timeshift {

// A moment to the minute, as the user's clock shows it.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    bool operator==(const LocalTime&) const = default;
};

// `t` in the process's time zone.
LocalTime local_time(std::chrono::system_clock::time_point t);

// The file's name without extension: "Artist - Song" from the stream title
// (split as media::split_title does), or the song alone; without a title
// that leaves any text, "<station> YYYY-MM-DD HH-MM" of the song's start.
// Only valid UTF-8, no control or format characters, each of / \ : * ? " <
// > | and every invalid byte as '_', white space runs as one space, no
// '.', '-' or space at the start and no '.' or space at the end, at most
// limits::kSongNameBytes bytes cut between characters. Never empty.
std::string song_base_name(const std::optional<std::string>& stream_title, std::string_view station,
                           const LocalTime& started);

// "Name.ext", "Name (partial).ext" for a song whose end was cut, and for
// the `number`th candidate when earlier ones were taken (from 2 on)
// "Name (2).ext" or "Name (partial) (2).ext".
std::string song_file_name(std::string_view base, std::string_view extension, bool partial,
                           int number);

// The tags of a kept song's file, each display-clean (see
// text::display_text) and at most limits::kSongTagBytes bytes.
struct SongTags {
    // The song, or without one "<station> YYYY-MM-DD HH:MM" of its start.
    std::string title;
    std::optional<std::string> artist;
    std::string album;    // the station's name
    std::string date;     // YYYY-MM-DD of the song's start
    std::string comment;  // the stream's address
    bool operator==(const SongTags&) const = default;
};
SongTags song_tags(const std::optional<std::string>& stream_title, std::string_view station,
                   std::string_view url, const LocalTime& started);

}  // namespace orvane::audio::timeshift
