// Any bytes as the rest of an HLS master playlist (the input follows
// "#EXTM3U" and an #EXT-X-STREAM-INF tag, so every input is read as a
// master): parse_playlist never fails without a message; variants,
// renditions and CODECS lists stay within their caps, every URI is an
// http(s) URL within the line cap, and variant_order gives each of them at
// most once.

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/stream/hls_plan.hpp"
#include "core/stream/hls_playlist.hpp"
#include "core/net/url.hpp"
#include "core/util/limits.hpp"

using namespace orvane::audio::hls;
namespace limits = orvane::limits;

namespace {

void check_uri(const std::string& uri) {
    if (!orvane::net::is_http_url(uri) || uri.size() > limits::kHlsLineBytes) std::abort();
}

void check_master(const MasterPlaylist& m) {
    if (m.variants.size() > limits::kHlsVariants || m.audio.size() > limits::kHlsVariants)
        std::abort();
    for (const Variant& v : m.variants) {
        check_uri(v.uri);
        if (v.codecs.size() > limits::kHlsCodecs) std::abort();
        for (const std::string& c : v.codecs)
            if (c.empty() || c.size() > limits::kHlsLineBytes) std::abort();
    }
    for (const AudioRendition& r : m.audio)
        if (!r.uri.empty()) check_uri(r.uri);
    std::set<std::string> seen;
    const auto order = variant_order(m);
    if (order.size() > m.variants.size() + m.audio.size()) std::abort();
    for (const StreamChoice& c : order) {
        check_uri(c.uri);
        if (!seen.insert(c.uri).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body = "#EXTM3U\n#EXT-X-STREAM-INF:";
    body.append(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_playlist(body, "https://cdn.example.com/live/master.m3u8");
    if (!parsed) {
        if (parsed.error().message.empty()) std::abort();
        return 0;
    }
    const auto* master = std::get_if<MasterPlaylist>(&*parsed);
    if (master == nullptr) std::abort();
    check_master(*master);
    return 0;
}
