/*
 * Ranks the streams of a master playlist and, for a media playlist, works out where to start, when
 * to reload and what a reload brought. variant_order() filters the variants through assess(),
 * which rests on classify_codec(); new_segments() turns to start_index() after a restart, and
 * stale_window() builds on reload_delay(). The functions keep no state, so the caller must carry
 * the next sequence number and the time between calls.
 */
#include "core/stream/hls_plan.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/text/text.hpp"

namespace orvane::audio::hls {

namespace {

// `variant` points into the master playlist passed to variant_order(), so an Assessed must not
// outlive it.
struct Assessed {
    const Variant* variant;
    bool decodable;
    bool video;
};

Assessed assess(const Variant& v) {
    // A resolution alone marks the variant as video, even when its CODECS names no video codec.
    bool any_audio = false, decodable_audio = false, video = v.has_resolution;
    for (const std::string& c : v.codecs) {
        switch (classify_codec(c)) {
            case CodecKind::Audio: any_audio = decodable_audio = true; break;
            case CodecKind::UnknownAudio: any_audio = true; break;
            case CodecKind::Video: video = true; break;
            case CodecKind::Other: break;
        }
    }
    // No audio codec listed (or no CODECS at all): the audio may sit in a
    // rendition, or the server left CODECS out; try it.
    return {&v, decodable_audio || !any_audio, video};
}

}  // namespace

CodecKind classify_codec(std::string_view codec) {
    // Lower case first, so "mp4a.6B" matches. Audio names must match in full, because the digits
    // after "mp4a.40." tell the codecs apart; video names match up to a dot, since profile and
    // level follow, as in "avc1.64001f".
    const std::string c = text::ascii_lower(codec);
    static constexpr std::string_view kAudio[] = {
        "mp4a.40.2", "mp4a.40.5", "mp4a.40.29", "mp4a.40.1", "mp4a.40.34",
        "mp4a.69",   "mp4a.6b",   "mp3",        "ac-3",      "ec-3",
        "mp4a.a5",   "mp4a.a6",   "opus",       "flac",      "alac"};
    for (std::string_view a : kAudio)
        if (c == a) return CodecKind::Audio;
    static constexpr std::string_view kVideo[] = {"avc1", "avc3", "hvc1", "hev1", "vp09",
                                                  "vp8",  "vp9",  "av01", "dvh1", "dvhe",
                                                  "mp4v", "dva1", "dvav"};
    for (std::string_view v : kVideo)
        if (c == v || c.starts_with(std::string(v) + ".")) return CodecKind::Video;
    if (c == "wvtt" || c == "stpp" || c.starts_with("stpp.") || c == "c608")
        return CodecKind::Other;
    return CodecKind::UnknownAudio;
}

std::vector<StreamChoice> variant_order(const MasterPlaylist& master) {
    std::vector<Assessed> usable;
    for (const Variant& v : master.variants)
        if (auto a = assess(v); a.decodable) usable.push_back(a);
    auto by_bandwidth = [](const Assessed& a, const Assessed& b) {
        if (a.variant->bandwidth != b.variant->bandwidth)
            return a.variant->bandwidth > b.variant->bandwidth;
        return a.variant->average_bandwidth > b.variant->average_bandwidth;
    };
    // Stable, so variants with equal bandwidths keep their order in the playlist.
    std::stable_sort(usable.begin(), usable.end(), by_bandwidth);

    std::vector<StreamChoice> out;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& uri, const Variant& from, bool audio_only) {
        // The first add of a URI wins: it keeps its earliest place and the bandwidth and codecs of
        // the variant that brought it. Variants sharing a group therefore add its renditions once.
        if (seen.insert(uri).second) out.push_back({uri, from.bandwidth, from.codecs, audio_only});
    };
    for (const Assessed& a : usable)
        if (!a.video) add(a.variant->uri, *a.variant, true);
    // Renditions of the groups the variants use, the group of the best
    // variant first; in a group the default, then the auto-selectable ones.
    for (const Assessed& a : usable) {
        if (a.variant->audio_group.empty()) continue;
        std::vector<const AudioRendition*> group;
        for (const AudioRendition& r : master.audio)
            if (r.group_id == a.variant->audio_group && !r.uri.empty()) group.push_back(&r);
        std::stable_sort(group.begin(), group.end(),
                         [](const AudioRendition* x, const AudioRendition* y) {
                             // Pairs compare left to right, so a default rendition without
                             // autoselect still goes before an autoselect one that is not the
                             // default.
                             return std::pair(x->is_default, x->autoselect) >
                                    std::pair(y->is_default, y->autoselect);
                         });
        for (const AudioRendition* r : group) add(r->uri, *a.variant, true);
    }
    // `usable` is sorted highest bandwidth first, so walking it backwards gives the lowest first.
    for (auto it = usable.rbegin(); it != usable.rend(); ++it)
        if (it->video) add(it->variant->uri, *it->variant, false);
    return out;
}

size_t start_index(const MediaPlaylist& p) {
    const size_t n = p.segments.size();
    if (n == 0) return 0;
    if (p.ended || p.type == PlaylistType::Vod) return 0;
    const double wanted = 3 * p.target_duration;
    double after = 0;  // seconds from the start of segment i to the end
    size_t start = 0;
    // Walks back from the end, testing i before lowering it so the unsigned index cannot wrap.
    // With a 6 s target and five 6 s segments, `after` reaches 18 at i = 2, which becomes the
    // start.
    for (size_t i = n; i-- > 0;) {
        after += p.segments[i].duration;
        if (after >= wanted) {
            start = i;
            break;
        }
    }
    // A last segment longer than it may be (past the target duration) must
    // still not be the first one played.
    return n > 1 ? std::min(start, n - 2) : 0;
}

std::optional<std::chrono::milliseconds> reload_delay(const MediaPlaylist& p, bool changed) {
    if (p.ended || p.type == PlaylistType::Vod) return std::nullopt;
    const double seconds = changed ? p.target_duration : p.target_duration / 2;
    // The cap comes before the cast because converting a double too large for int64_t is
    // undefined; the clamp then sets the real limits. An unchanged reload with a 6 s target waits
    // 3000 ms.
    const auto ms = std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, 1e6) * 1000));
    return std::clamp(ms, kMinReload, kMaxReload);
}

std::chrono::milliseconds stale_window(const MediaPlaylist& p) {
    constexpr int kReloads = 3;
    constexpr std::chrono::milliseconds kMinStale{6000};
    // A 6 s target gives 18 s, and a 1 s target gives 3 s, raised to 6 s. A complete playlist has
    // no reload delay, so kMaxReload stands in.
    return std::max(kMinStale, kReloads * reload_delay(p, true).value_or(kMaxReload));
}

NewSegments new_segments(const MediaPlaylist& p, uint64_t next_sequence) {
    const size_t n = p.segments.size();
    NewSegments r;
    r.first = n;
    if (n == 0) return r;
    const uint64_t first_seq = p.segments.front().sequence;
    const uint64_t last_seq = p.segments.back().sequence;
    if (next_sequence <= first_seq) {
        r.first = 0;
        // Wanting 100 when the window begins at 105 means five segments were missed; when the two
        // are equal, none were.
        r.missed = first_seq - next_sequence;
    } else if (next_sequence <= last_seq) {
        // Relies on sequence numbers rising by one per segment, so their difference is the index.
        r.first = static_cast<size_t>(next_sequence - first_seq);
    } else if (next_sequence - last_seq > n + 1) {
        // With five segments ending at 100, wanting 101 is up to date and 102 to 106 counts as a
        // lagging copy, both leaving `first` at n; from 107 on it is a restart.
        r.restarted = true;
        r.first = start_index(p);
    }
    return r;
}

}  // namespace orvane::audio::hls
