#include "app/audio/source/open.hpp"

#include <set>

#include "app/audio/source/hls_source.hpp"
#include "app/audio/source/icy_source.hpp"
#include "core/net/url.hpp"
#include "core/stream/playlist.hpp"

namespace orvane::audio::source {
namespace {

// Playlist URLs already opened on the way to this one: an entry naming one
// of them again is a loop.
using Visited = std::set<std::string>;

// What one opening needs beside the URL.
struct Opening {
    std::stop_token stop;
    const PlayCheck& check;
    Visited visited;
    EntryBudget budget;
};

Result<void> open_at(const std::string& url, Opening& o, int depth);

// Tries the entries in order; the first that plays is the source.
Result<void> open_entries(const PlaylistEntries& entries, Opening& o, int depth) {
    if (entries.urls.empty()) return Error("playlist has no playable entries");
    Error last("playlist entries lead back to the playlist");
    for (const auto& entry : entries.urls) {
        if (o.visited.count(entry) != 0) continue;  // a loop: refused
        auto opened = open_at(entry, o, depth + 1);
        if (opened) return opened;
        last = opened.error();
        // Once the budget is spent every entry fails at once, with its error.
        if (o.stop.stop_requested()) break;
    }
    return last;
}

Result<void> open_at(const std::string& url, Opening& o, int depth) {
    ORVANE_TRY(o.budget.take());
    auto response = http::Transfer::open(url, {"Icy-MetaData: 1"}, o.stop);
    if (!response) return response.error();
    auto& r = *response;
    auto head = r->peek(limits::kPlaylistSniffBytes);
    if (!head) return head.error();
    const std::string* type = r->header("content-type");
    std::string final_url = r->effective_url();
    PlaylistKind kind = detect_playlist(type ? *type : "", final_url, *head);
    if (kind == PlaylistKind::None) {
        auto stream = stream::from_response(std::move(r));
        if (!stream) return stream.error();
        return o.check(std::make_unique<stream::IcyMediaSource>(std::move(*stream)));
    }
    o.visited.insert(url);
    o.visited.insert(final_url);
    if (kind == PlaylistKind::Hls) {
        auto body = r->read_rest(limits::kHlsPlaylistBytes);
        if (!body) return body.error();
        auto hls = HlsSource::open(*body, final_url, o.stop, o.budget);
        if (!hls) return hls.error();
        return o.check(std::move(*hls));
    }
    // Known from its first bytes: too deep a playlist is not read.
    if (depth >= limits::kPlaylistNesting) return Error("playlists nested too deep");
    auto body = r->read_rest(limits::kPlaylistBytes);
    if (!body) return body.error();
    return open_entries(parse_playlist(kind, *body, final_url), o, depth);
}

}  // namespace

Result<void> EntryBudget::take() {
    if (spent())
        return Error("gave up after trying " + std::to_string(limits::kOpenEntries) +
                     " playlist entries");
    ++taken_;
    return {};
}

Result<void> open_url(const std::string& url, std::stop_token stop, const PlayCheck& check) {
    Opening o{stop, check, {}};
    return open_at(url, o, 0);
}

}  // namespace orvane::audio::source
