// Any bytes as an HLS playlist: parse_playlist never fails; a media
// playlist has bounded, consecutive segments at http(s) URLs, and the
// client's decisions on it stay inside it; a master playlist's choices are
// distinct http(s) URLs.

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/stream/hls_plan.hpp"
#include "core/stream/hls_playlist.hpp"
#include "core/net/url.hpp"

using namespace orvane::audio::hls;

namespace {

void check_media(const MediaPlaylist& p) {
    const size_t n = p.segments.size();
    if (n > orvane::limits::kHlsSegments) std::abort();
    for (size_t i = 0; i < n; ++i) {
        const Segment& s = p.segments[i];
        if (!orvane::net::is_http_url(p.resolve(s.uri))) std::abort();
        // Sequence numbers follow the index without gaps: with media_sequence 7, the third segment
        // must be 9.
        if (s.sequence != p.media_sequence + i) std::abort();
        if (!s.key || (s.map && !s.map->key)) std::abort();
        if (s.map && !orvane::net::is_http_url(p.resolve(s.map->uri))) std::abort();
        if (s.title.size() > orvane::limits::kHlsTitleBytes) std::abort();
    }
    const size_t start = start_index(p);
    // An empty playlist must give 0; otherwise the index must name an existing segment.
    if (n > 0 ? start >= n : start != 0) std::abort();
    if (p.type == PlaylistType::Vod && !p.ended) std::abort();
    // A playlist still growing must not start on its last segment, unless that is the only one.
    if (n > 1 && !p.ended && start == n - 1) std::abort();
    // Both reload outcomes are tried; having no delay passes, but a given one must lie within the
    // bounds.
    for (bool changed : {true, false}) {
        auto delay = reload_delay(p, changed);
        if (delay && (*delay < kMinReload || *delay > kMaxReload)) std::abort();
    }
    // Positions from zero to far past the list: media_sequence 100 with 10 segments gives 0, 100,
    // 105, 110 and 135.
    for (uint64_t next : {uint64_t{0}, p.media_sequence, p.media_sequence + n / 2,
                          p.media_sequence + n, p.media_sequence + 3 * n + 5}) {
        const NewSegments fresh = new_segments(p, next);
        // An index of n, one past the last segment, is still allowed.
        if (fresh.first > n) std::abort();
    }
}

void check_master(const MasterPlaylist& m) {
    std::set<std::string> seen;
    for (const StreamChoice& c : variant_order(m)) {
        if (!orvane::net::is_http_url(c.uri)) std::abort();
        // insert() reports false for a URI already in the set, so a repeated choice aborts.
        if (!seen.insert(c.uri).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_playlist(body, "https://cdn.example.com/live/index.m3u8");
    // Refusing the body is a valid outcome as long as the error has a message.
    if (!parsed) {
        if (parsed.error().message.empty()) std::abort();
        return 0;
    }
    if (auto* media = std::get_if<MediaPlaylist>(&*parsed)) check_media(*media);
    if (auto* master = std::get_if<MasterPlaylist>(&*parsed)) check_master(*master);
    return 0;
}
