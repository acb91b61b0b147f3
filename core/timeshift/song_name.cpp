#include "core/timeshift/song_name.hpp"

#include <cstdio>
#include <ctime>

#include "core/playback/media.hpp"
#include "core/text/text.hpp"
#include "core/util/limits.hpp"

namespace orvane::audio::timeshift {
namespace {

// What FAT and Windows refuse in a name besides controls, and the path
// separator everywhere.
constexpr std::u32string_view kRefused = U"/\\:*?\"<>|";

// `s` as a piece of a file name: each character kept, dropped (controls,
// format characters) or written as '_' (refused ones, invalid bytes), and
// white space runs as one space; trimmed.
std::string name_text(std::string_view s) {
    std::string out;
    bool space = false;
    for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        const char32_t cp = text::next_scalar(s, pos);
        if (text::is_whitespace(cp) || text::is_blank_control(cp)) {
            space = true;
            continue;
        }
        if (text::is_control(cp) || text::is_format_control(cp)) continue;
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        if (cp == U'\uFFFD' || kRefused.find(cp) != std::u32string_view::npos)
            out.push_back('_');
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

// A name begins with no dot (hidden, or "." and "..") and no dash (read as
// an option by the tools a user hands it to); it ends with no dot or space
// (Windows drops them). Cut to the cap between characters.
std::string finished_name(std::string_view name) {
    const size_t begin = name.find_first_not_of(".- ");
    if (begin == std::string_view::npos) return {};
    name = text::utf8_prefix(name.substr(begin), limits::kSongNameBytes);
    return std::string(name.substr(0, name.find_last_not_of(". ") + 1));
}

// "a - b", or whichever of the two is not empty.
std::string joined(std::string_view a, std::string_view sep, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    return std::string(a) + std::string(sep) + std::string(b);
}

std::string date_text(const LocalTime& t) {
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", t.year, t.month, t.day);
    return out;
}

// The date and time, its two fields parted by `colon`.
std::string stamp_text(const LocalTime& t, char colon) {
    char out[32];
    std::snprintf(out, sizeof out, " %02d%c%02d", t.hour, colon, t.minute);
    return date_text(t) + out;
}

std::string tag_text(std::string_view s) {
    return std::string(text::utf8_prefix(text::display_text(s), limits::kSongTagBytes));
}

}  // namespace

LocalTime local_time(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string song_base_name(const std::optional<std::string>& stream_title, std::string_view station,
                           const LocalTime& started) {
    const media::TitleParts parts = media::split_title(stream_title.value_or(""));
    std::string name =
        finished_name(joined(name_text(parts.artist.value_or("")), " - ", name_text(parts.song)));
    if (!name.empty()) return name;
    // The stamp's digits keep this one from being empty.
    return finished_name(joined(name_text(station), " ", stamp_text(started, '-')));
}

std::string song_file_name(std::string_view base, std::string_view extension, bool partial,
                           int number) {
    std::string name(base);
    if (partial) name += " (partial)";
    if (number >= 2) name += " (" + std::to_string(number) + ")";
    return name + "." + std::string(extension);
}

SongTags song_tags(const std::optional<std::string>& stream_title, std::string_view station,
                   std::string_view url, const LocalTime& started) {
    const media::TitleParts parts = media::split_title(stream_title.value_or(""));
    SongTags tags;
    tags.album = tag_text(station);
    tags.title = tag_text(parts.song);
    if (tags.title.empty())
        tags.title = tag_text(joined(tags.album, " ", stamp_text(started, ':')));
    if (parts.artist) {
        std::string artist = tag_text(*parts.artist);
        if (!artist.empty()) tags.artist = std::move(artist);
    }
    tags.date = date_text(started);
    tags.comment = tag_text(url);
    return tags;
}

}  // namespace orvane::audio::timeshift
