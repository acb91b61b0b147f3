#include "core/playback/media.hpp"

#include <algorithm>

#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace orvane::audio::media {
namespace {

// One line per engine status: a new status fails to compile until it is
// listed here.
struct PlaybackOf {
    Playback operator()(const status::Idle&) const { return Playback::Stopped; }
    Playback operator()(const status::Buffering&) const { return Playback::Playing; }
    Playback operator()(const status::Playing&) const { return Playback::Playing; }
    Playback operator()(const status::Error&) const { return Playback::Stopped; }
    // The ring still plays while a dropped stream connects again.
    Playback operator()(const status::Reconnecting&) const { return Playback::Playing; }
};

// Less than this between where what is heard is and where time would have
// taken it is the lag of the frames the state comes with, not a seek.
constexpr int64_t kJumpToleranceUs = 1'000'000;

// The second separator holds an en dash, three bytes in UTF-8, so it is 5 bytes long against 3 for
// the first; split_title() must skip the size of the one that matched.
constexpr std::string_view kSeparators[] = {" - ", " \u2013 "};

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string_view playback_word(Playback p) {
    switch (p) {
        case Playback::Playing: return "Playing";
        case Playback::Paused: return "Paused";
        case Playback::Stopped: break;
    }
    return "Stopped";
}

Playback playback_of(const Status& s) { return std::visit(PlaybackOf{}, s); }

TitleParts split_title(std::string_view stream_title) {
    std::string_view whole = text::trim(stream_title);
    size_t at = std::string_view::npos;
    size_t sep_len = 0;
    for (std::string_view sep : kSeparators) {
        // npos is the largest size_t, so an absent separator never wins and the earliest match
        // does: in "A – B - C" the en dash at 1 beats the hyphen at 7, giving artist "A" and song
        // "B - C".
        size_t found = whole.find(sep);
        if (found < at) {
            at = found;
            sep_len = sep.size();
        }
    }
    if (at != std::string_view::npos) {
        std::string_view artist = text::trim(whole.substr(0, at));
        std::string_view song = text::trim(whole.substr(at + sep_len));
        if (!artist.empty() && !song.empty()) return {std::string(artist), std::string(song)};
    }
    return {std::nullopt, std::string(whole)};
}

Track make_track(std::string_view station_id, std::string_view station_name, std::string_view url,
                 const std::optional<std::string>& stream_title) {
    Track t;
    t.id = track_path(station_id);
    t.album = text::sanitize(station_name);
    t.url = text::sanitize(url);
    // The song comes back empty only when the whole trimmed title is, because split_title()
    // refuses a split with an empty side.
    TitleParts parts = split_title(stream_title.value_or(""));
    if (parts.song.empty()) {
        t.title = t.album;
    } else {
        t.title = text::sanitize(parts.song);
        if (parts.artist) t.artist = text::sanitize(*parts.artist);
    }
    return t;
}

std::string track_path(std::string_view station_id) {
    if (station_id.empty()) return std::string(kNoTrackPath);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "/org/orvane/station/";
    for (char ch : station_id) {
        // Without the cast, bytes from 0x80 up could be negative and index outside hex[].
        auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alnum(c)) {
            out.push_back(ch);
        } else {
            // The underscore is escaped as well, or ids could collide: "a-b" gives "a_2db", and an
            // id that is literally "a_2db" gives "a_5f2db".
            out.push_back('_');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool position_jumped(const State& before, const State& after, std::chrono::milliseconds elapsed) {
    if (!before.can_seek || !after.can_seek) return false;
    auto id = [](const State& s) { return s.track ? s.track->id : std::string(); };
    if (id(before) != id(after)) return false;
    const bool paused = before.playback == Playback::Paused || after.playback == Playback::Paused;
    const int64_t low = before.behind_us;
    const int64_t high = low + (paused ? std::max<int64_t>(elapsed.count(), 0) * 1000 : 0);
    return after.behind_us < low - kJumpToleranceUs || after.behind_us > high + kJumpToleranceUs;
}

bool is_stream_uri(std::string_view uri) {
    // Also valid UTF-8 without C1 controls: the address is shown and sent
    // on the bus as text.
    return uri.size() <= 4096 && net::is_http_url(uri) && text::sanitize(uri) == uri;
}

}  // namespace orvane::audio::media
