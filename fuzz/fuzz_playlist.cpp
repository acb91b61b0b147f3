// Any bytes as a playlist answer: detect_playlist and every reader of
// parse_playlist never fail; what comes out is a bounded list of distinct
// http(s) URLs.

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/stream/playlist.hpp"
#include "core/net/url.hpp"

using namespace orvane::audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const PlaylistKind detected = detect_playlist("audio/x-mpegurl", "http://h/dir/a.m3u", body);
    if (detect_playlist("", "", "") != PlaylistKind::None) std::abort();
    for (PlaylistKind kind :
         {PlaylistKind::Pls, PlaylistKind::M3u, PlaylistKind::Asx, PlaylistKind::Xspf, detected}) {
        const PlaylistEntries got =
            parse_playlist(kind, body, "http://radio.example.com/dir/list.pls?x=1");
        if (got.urls.size() > orvane::limits::kPlaylistEntries) std::abort();
        std::set<std::string> seen;
        for (const std::string& url : got.urls) {
            if (!orvane::net::is_http_url(url)) std::abort();
            if (!seen.insert(url).second) std::abort();
        }
    }
    // The resolver itself, with the body as a reference: an http base and
    // a reference without scheme or controls give an http URL back.
    const std::string_view ref = body.substr(0, 2048);
    auto resolved = orvane::net::resolve_url("http://a/b/c/d;p?q", ref);
    if (!resolved) std::abort();
    return 0;
}
