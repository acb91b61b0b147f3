#include "app/audio/source/open.hpp"

#include <set>

#include "app/audio/source/hls_source.hpp"
#include "app/audio/stream.hpp"
#include "core/audio/playlist.hpp"
#include "core/net/url.hpp"

namespace orvane::audio::source {
namespace {

// Playlist URLs already opened on the way to this one: an entry naming one
// of them again is a loop.
using Visited = std::set<std::string>;

Result<std::unique_ptr<ByteSource>> open_at(const std::string& url, const std::atomic<bool>* stop,
                                            int depth, Visited& visited);

// Tries the entries in order; the first that opens is the source.
Result<std::unique_ptr<ByteSource>> open_entries(const PlaylistEntries& entries,
                                                 const std::atomic<bool>* stop, int depth,
                                                 Visited& visited) {
    if (entries.urls.empty()) return Error("playlist has no playable entries");
    if (depth >= kMaxPlaylistNesting) return Error("playlists nested too deep");
    Error last("playlist entries lead back to the playlist");
    for (const auto& entry : entries.urls) {
        if (visited.count(entry) != 0) continue;  // a loop: refused
        auto opened = open_at(entry, stop, depth + 1, visited);
        if (opened) return opened;
        last = opened.error();
        if (stop != nullptr && stop->load()) break;
    }
    return last;
}

Result<std::unique_ptr<ByteSource>> open_at(const std::string& url, const std::atomic<bool>* stop,
                                            int depth, Visited& visited) {
    auto response = http::Transfer::open(url, {"Icy-MetaData: 1"}, stop);
    if (!response) return response.error();
    auto& r = *response;
    auto head = r->peek(kPlaylistSniffBytes);
    if (!head) return head.error();
    const std::string* type = r->header("content-type");
    std::string final_url = r->effective_url();
    PlaylistKind kind = detect_playlist(type ? *type : "", final_url, *head);
    if (kind == PlaylistKind::None) {
        auto stream = stream::from_response(std::move(r));
        if (!stream) return stream.error();
        return std::unique_ptr<ByteSource>(std::make_unique<stream::IcyMediaSource>(std::move(*stream)));
    }
    visited.insert(url);
    visited.insert(final_url);
    if (kind == PlaylistKind::Hls) {
        auto body = r->read_rest(hls::kMaxPlaylistBytes);
        if (!body) return body.error();
        return HlsSource::open(*body, final_url, stop);
    }
    auto body = r->read_rest(kMaxPlaylistBytes);
    if (!body) return body.error();
    return open_entries(parse_playlist(kind, *body, final_url), stop, depth, visited);
}

}  // namespace

Result<std::unique_ptr<ByteSource>> open_url(const std::string& url, const std::atomic<bool>* stop) {
    Visited visited;
    return open_at(url, stop, 0, visited);
}

}  // namespace orvane::audio::source
