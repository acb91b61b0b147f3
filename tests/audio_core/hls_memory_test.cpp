// What reading a hostile HLS playlist costs: the heap it takes at its peak
// stays within a small multiple of the text, plus a fixed record per
// segment. Counted by replacing the global operator new of this test
// program, so every allocation the parser makes is seen. Not under a
// sanitizer, whose allocator owns operator new.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/stream/hls_plan.hpp"
#include "core/stream/hls_playlist.hpp"
#include "core/util/limits.hpp"

#ifdef ORVANE_SANITIZED
#define ORVANE_COUNT_ALLOCATIONS 0
#else
#define ORVANE_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<size_t> g_live{0};  // bytes allocated through operator new and not yet freed
std::atomic<size_t> g_peak{0};  // the most g_live was since the last reset

[[maybe_unused]] void note_allocation(size_t bytes) {
    const size_t now = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

}  // namespace

#if ORVANE_COUNT_ALLOCATIONS
void* operator new(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(malloc_usable_size(p));
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }
#endif

namespace orvane::audio::hls {
namespace {

// The heap growth at the peak of parsing `body`, the result included.
size_t parse_peak(const std::string& body, const std::string& url, bool& parsed) {
    const size_t before = g_live.load();
    g_peak.store(before);
    {
        auto p = parse_playlist(body, url);
        parsed = p.ok();
        if (auto* master = p ? std::get_if<MasterPlaylist>(&*p) : nullptr) {
            auto order = variant_order(*master);  // what the client does next with it
        }
    }
    return g_peak.load() - before;
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(HlsMemory, HostilePlaylistsCostInProportionToTheirText) {
    if (!ORVANE_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const std::string long_uri(limits::kHlsLineBytes - 64, 'u');
    const std::string base = "https://cdn.example.com/live/index.m3u8";
    const std::string long_base = "https://cdn.example.com/" + long_uri.substr(100) + "/i.m3u8";
    const size_t all = limits::kHlsSegments;
    std::string codecs;
    while (codecs.size() < limits::kHlsLineBytes - 100) codecs += "a,";
    struct Case {
        const char* what;
        std::string body;
        std::string url;
        size_t segments;  // each may cost a fixed record beside its text
        bool parses;
    };
    const std::vector<Case> cases = {
        {"a 1 MB key URI before every segment there may be",
         media + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + std::string(1 << 20, 'k') + "\"\n" +
             repeat("#EXTINF:2,\ns.ts\n", all),
         base, 0, false},
        {"a 600 KB init section URI",
         media + "#EXT-X-MAP:URI=\"" + std::string(600 << 10, 'm') + "\"\n" +
             repeat("#EXTINF:2,\ns.m4s\n", all),
         base, 0, false},
        {"a key URI at the line cap for every segment",
         media + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + long_uri + "\"\n" + repeat("s\n", all), base,
         all, true},
        {"an init section URI at the line cap for every segment",
         media + "#EXT-X-MAP:URI=\"" + long_uri + "\"\n" + repeat("s\n", all), base, all, true},
        {"short segment URIs under a playlist URL near the cap",
         media + repeat("#EXT-X-KEY:METHOD=AES-128,URI=k\n#EXT-X-MAP:URI=i\ns\n", all), long_base,
         all, true},
        {"titles at their cap",
         media + repeat("#EXTINF:2," + std::string(1000, 't') + "\ns\n", 1500), base, 1500, true},
        {"CODECS lists at the line cap and renditions at theirs",
         "#EXTM3U\n" +
             repeat("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",URI=\"r.m3u8\"\n",
                    limits::kHlsVariants) +
             repeat("#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"g\",CODECS=\"" + codecs + "\"\nv\n",
                    limits::kHlsVariants),
         base, 0, true},
        {"a 180,000-entry CODECS list",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"" + repeat("mp4a.40.2,", 180000) +
             "\"\nv\n",
         base, 0, false},
    };
    // A segment is a fixed record of a few hundred bytes, held in a vector
    // that grows by doubling.
    constexpr size_t kPerSegment = 512;
    constexpr size_t kPerTextByte = 8;
    constexpr size_t kFixed = 64 * 1024;
    for (const auto& c : cases) {
        bool parsed = false;
        const size_t peak = parse_peak(c.body, c.url, parsed);
        EXPECT_EQ(parsed, c.parses) << c.what;
        // A refusal comes before anything is stored.
        const size_t bound = c.parses ? kPerTextByte * (c.body.size() + c.url.size()) +
                                            kPerSegment * c.segments + kFixed
                                      : kFixed;
        EXPECT_LE(peak, bound) << c.what << ": " << peak << " bytes for " << c.body.size()
                               << " bytes of text";
    }
}

}  // namespace
}  // namespace orvane::audio::hls
