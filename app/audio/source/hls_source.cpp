/*
 * Turns an HLS playlist into one forward run of media bytes. read() empties a buffer and, once it
 * is dry, calls refill(), which takes one step at a time: read on in the open segment, end a part,
 * open the next segment, or reload a live playlist whose segments are used up. Encrypted segments
 * are decrypted as they arrive, and a leading ID3 tag is taken off before the bytes are buffered.
 * The next segment's sequence number carries the position from one playlist load to the next,
 * since indexes hold for one load only.
 */
#include "app/audio/source/hls_source.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <variant>

#include "core/stream/hls_plan.hpp"
#include "core/stream/id3.hpp"
#include "core/util/thread.hpp"

namespace orvane::audio::source {
namespace {

using namespace std::chrono_literals;
namespace http = net::http;

constexpr size_t kReadChunk = 16384;
// A leading ID3 tag larger than this is passed on to the decoder as it is.
constexpr size_t kMaxHeadTag = 256 * 1024;

// HTTP ranges name their last byte, hence the minus one: offset 1000 with length 500 asks for
// bytes=1000-1499. A missing or zero-length range sends no header, which asks for the whole
// resource.
std::vector<std::string> range_header(const std::optional<hls::ByteRange>& range) {
    if (!range || range->length == 0) return {};
    return {"Range: bytes=" + std::to_string(range->offset) + "-" +
            std::to_string(range->offset + range->length - 1)};
}

Result<hls::MediaPlaylist> load_media(const std::string& url, std::stop_token stop) {
    http::FetchOptions options;
    options.stop = stop;
    options.max_body = limits::kHlsPlaylistBytes;
    auto reply = http::fetch(url, options);
    if (!reply) return reply.error();
    // Parsed with the address the reply came from, which a redirect can make differ from `url`.
    auto parsed = hls::parse_playlist(reply->body, reply->effective_url);
    if (!parsed) return parsed.error();
    if (auto* media = std::get_if<hls::MediaPlaylist>(&*parsed)) return std::move(*media);
    return Error("HLS media playlist expected, master playlist found");
}

}  // namespace

Result<std::unique_ptr<ByteSource>> HlsSource::open(const std::string& body, const std::string& url,
                                                    std::stop_token stop, EntryBudget& budget) {
    auto parsed = hls::parse_playlist(body, url);
    if (!parsed) return parsed.error();
    if (auto* media = std::get_if<hls::MediaPlaylist>(&*parsed))
        return std::unique_ptr<ByteSource>(new HlsSource(std::move(*media), stop));
    const auto& master = std::get<hls::MasterPlaylist>(*parsed);
    // Returned as it stands only when there is no variant to try; after that it holds the error of
    // the last variant that failed.
    Error last("HLS master playlist has no stream we can play");
    for (const auto& choice : hls::variant_order(master)) {
        ORVANE_TRY(budget.take());
        auto media = load_media(choice.uri, stop);
        if (media) return std::unique_ptr<ByteSource>(new HlsSource(std::move(*media), stop));
        last = media.error();
        if (stop.stop_requested()) break;
    }
    return last;
}

HlsSource::HlsSource(hls::MediaPlaylist playlist, std::stop_token stop)
    : stop_(stop), playlist_(std::move(playlist)), last_load_(Clock::now()), last_new_(last_load_) {
    index_ = hls::start_index(playlist_);
    // With a start index past the last segment, this is the number the next one to appear would
    // have: media sequence 100 and 6 segments give 106.
    next_sequence_ = index_ < playlist_.segments.size()
                         ? playlist_.segments[index_].sequence
                         : playlist_.media_sequence + playlist_.segments.size();
}

Result<size_t> HlsSource::read(std::span<uint8_t> out) {
    // A loop, because a refill can succeed and add nothing: it may just open a segment, hold back
    // the start of a tag or reload the playlist.
    while (pending_pos_ == pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
        // At a part's end this keeps giving 0 until next_part() clears the flag; at the end of the
        // stream it gives 0 for good.
        if (part_end_ || ended_) return size_t{0};
        if (stopped()) return Error(http::kStopped);
        if (auto r = refill(); !r) return r.error();
    }
    size_t n = std::min(out.size(), pending_.size() - pending_pos_);
    std::memcpy(out.data(), pending_.data() + pending_pos_, n);
    pending_pos_ += n;
    delivered_ += n;
    return n;
}

bool HlsSource::next_part() {
    if (!part_end_) return false;
    part_end_ = false;
    return true;
}

Result<void> HlsSource::refill() {
    if (segment_) return read_segment();
    if (index_ < playlist_.segments.size()) {
        const hls::Segment& seg = playlist_.segments[index_];
        // A discontinuity, or a new init section, starts another part: the
        // bytes so far are ended first and the demuxer restarts on the next.
        bool new_init = seg.map && init_uri_ && seg.map->uri != *init_uri_;
        // The same segment comes through here twice: the first time it ends the part, the second
        // time part_end_pending_ lets it open. Without that flag the part would end again on each
        // pass. started_ keeps the first segment from ending a part that has no bytes.
        if (started_ && (seg.discontinuity || new_init) && !part_end_pending_) {
            part_end_pending_ = true;
            part_end_ = true;
            init_uri_.reset();  // the new demuxer needs the init section again
            return {};
        }
        part_end_pending_ = false;
        return start_segment(seg);
    }
    if (playlist_.ended) {
        ended_ = true;
        return {};
    }
    return reload();
}

// Puts a needed init section into pending_ first, then opens the segment's transfer;
// read_segment() fetches the media itself. index_ and next_sequence_ move on only once the
// transfer is open, so an error leaves them at this segment.
Result<void> HlsSource::start_segment(const hls::Segment& seg) {
    if (!seg.key->supported()) return Error(std::string(hls::kUnsupportedEncryption));
    if (seg.map && (!init_uri_ || *init_uri_ != seg.map->uri)) {
        const hls::Key& map_key = *seg.map->key;
        if (!map_key.supported()) return Error(std::string(hls::kUnsupportedEncryption));
        auto init =
            fetch_whole(playlist_.resolve(seg.map->uri), seg.map->range, limits::kHlsInitBytes);
        if (!init) return init.error();
        std::vector<uint8_t> bytes(init->begin(), init->end());
        if (map_key.method == hls::KeyMethod::Aes128) {
            auto key = key_for(map_key);
            if (!key) return key.error();
            auto plain = hls::decrypt_segment(*key, hls::segment_iv(map_key, seg.sequence), bytes);
            if (!plain) return plain.error();
            bytes = std::move(*plain);
        }
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        init_uri_ = seg.map->uri;
    }
    // In HLS each AES-128 segment is a cipher run of its own, so the decryptor starts afresh with
    // this segment's key and IV.
    decryptor_.reset();
    if (seg.key->method == hls::KeyMethod::Aes128) {
        auto key = key_for(*seg.key);
        if (!key) return key.error();
        auto dec = hls::SegmentDecryptor::create(*key, hls::segment_iv(*seg.key, seg.sequence));
        if (!dec) return dec.error();
        decryptor_.emplace(std::move(*dec));
    }
    auto opened = http::Transfer::open(playlist_.resolve(seg.uri), range_header(seg.range), stop_);
    if (!opened) return opened.error();
    segment_ = std::move(*opened);
    if (stall_timeout_) segment_->set_stall_timeout(*stall_timeout_);
    segment_head_ = true;
    head_.clear();
    // Done after the init section is in pending_, so the title is placed behind those bytes. A
    // title in the segment's ID3 tag replaces this one later.
    if (!seg.title.empty()) set_title(seg.title);
    started_ = true;
    ++index_;
    next_sequence_ = seg.sequence + 1;
    return {};
}

// Playlists, keys and init sections are fetched whole through http::fetch and are not given this
// limit.
void HlsSource::set_stall_timeout(std::chrono::milliseconds t) {
    stall_timeout_ = t;
    if (segment_) segment_->set_stall_timeout(t);
}

Result<void> HlsSource::read_segment() {
    uint8_t buf[kReadChunk];
    auto got = segment_->read(std::span(buf, sizeof buf));
    if (!got) {
        stalled_ = segment_->stalled();
        return got.error();
    }
    if (*got == 0) return finish_segment();
    std::vector<uint8_t> plain;
    if (decryptor_) {
        if (auto r = decryptor_->update(std::span(buf, *got), plain); !r) return r.error();
    } else {
        plain.assign(buf, buf + *got);
    }
    if (!segment_head_) {
        pending_.insert(pending_.end(), plain.begin(), plain.end());
        return {};
    }
    // Packed audio segments start with an ID3 tag (a timestamp, often a
    // title): read the title and keep the tag from the demuxer.
    head_.insert(head_.end(), plain.begin(), plain.end());
    // An ID3v2 header is 10 bytes long and holds the tag's size, so with fewer the check has to
    // wait.
    if (head_.size() < 10) return {};
    size_t tag = id3_tag_size(head_);
    // Waits for the whole tag. With a tag of 73 bytes, 40 held bytes stay in head_; once 100 are
    // held, 73 are skipped and 27 go to pending_.
    if (tag > 0 && tag <= kMaxHeadTag && head_.size() < tag) return {};
    size_t skip = 0;
    if (tag > 0 && tag <= kMaxHeadTag) {
        // Comes before the insert below, so the title starts at the first byte after the tag.
        if (auto title = id3_title(std::span(head_.data(), tag))) set_title(*title);
        skip = tag;
    }
    pending_.insert(pending_.end(), head_.begin() + static_cast<std::ptrdiff_t>(skip), head_.end());
    head_.clear();
    segment_head_ = false;
    return {};
}

Result<void> HlsSource::finish_segment() {
    std::vector<uint8_t> plain;
    if (decryptor_) {
        if (auto r = decryptor_->finish(plain); !r) return r.error();
        decryptor_.reset();
    }
    if (segment_head_) {
        // A segment shorter than its ID3 check: hand out what there is.
        head_.insert(head_.end(), plain.begin(), plain.end());
        size_t tag = id3_tag_size(head_);
        // A tag that claims more bytes than the segment has is not cut off; the bytes go out as
        // they are.
        size_t skip = tag > 0 && tag <= head_.size() ? tag : 0;
        pending_.insert(pending_.end(), head_.begin() + static_cast<std::ptrdiff_t>(skip),
                        head_.end());
        head_.clear();
        segment_head_ = false;
    } else {
        pending_.insert(pending_.end(), plain.begin(), plain.end());
    }
    segment_.reset();
    return {};
}

Result<void> HlsSource::reload() {
    auto delay = hls::reload_delay(playlist_, last_load_changed_);
    if (delay) {
        // The wait counts from the last load, not from now: with a delay of 6 s and 4 s already
        // gone, it sleeps 2 s.
        const auto left = last_load_ + *delay - Clock::now();
        if (left > Clock::duration::zero() && !sleep_for(stop_, left)) return Error(http::kStopped);
    }
    last_load_ = Clock::now();
    auto media = load_media(playlist_.url, stop_);
    if (!media) return media.error();
    playlist_ = std::move(*media);
    // Has to follow the assignment above, as the keys to keep are those the new playlist names.
    drop_unused_keys();
    auto fresh = hls::new_segments(playlist_, next_sequence_);
    last_load_changed_ = fresh.any(playlist_);
    if (last_load_changed_) {
        last_new_ = last_load_;
    } else {
        const auto stale = hls::stale_window(playlist_);
        // Loads that succeed but bring nothing new count as a failure once the last new segment is
        // longer ago than the stale window.
        if (last_load_ - last_new_ > stale)
            return Error(
                "HLS playlist not updated for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stale).count()) +
                " s");
    }
    index_ = fresh.first;
    // Marking the segment makes refill() end the part before it, so that the reader identifies the
    // bytes afresh after a restart.
    if (fresh.restarted && started_ && index_ < playlist_.segments.size())
        playlist_.segments[index_].discontinuity = true;
    return {};
}

Result<std::string> HlsSource::fetch_whole(const std::string& url,
                                           const std::optional<hls::ByteRange>& range, size_t max) {
    http::FetchOptions options;
    options.headers = range_header(range);
    options.stop = stop_;
    options.max_body = max;
    auto reply = http::fetch(url, options);
    if (!reply) return reply.error();
    return std::move(reply->body);
}

// Keys are kept by resolved URL, so segments sharing one fetch it once. A failed fetch or parse
// stores nothing, and a later call tries again.
Result<hls::AesBlock> HlsSource::key_for(const hls::Key& key) {
    const std::string url = playlist_.resolve(key.uri);
    if (auto it = keys_.find(url); it != keys_.end()) return it->second;
    auto bytes = fetch_whole(url, std::nullopt, limits::kHlsKeyBytes);
    if (!bytes) return Error::wrap("HLS key fetch failed", bytes.error());
    auto parsed = hls::parse_key_file(*bytes);
    if (!parsed) return parsed.error();
    keys_[url] = *parsed;
    return *parsed;
}

void HlsSource::drop_unused_keys() {
    if (keys_.empty()) return;
    std::set<std::string> used;
    std::set<const hls::Key*> seen;  // segments share their keys: each is looked at once
    auto note = [&](const hls::Key& key) {
        // The URL must be built just as key_for() builds it, or keys still in use would be dropped
        // and fetched again.
        if (key.method == hls::KeyMethod::Aes128 && seen.insert(&key).second)
            used.insert(playlist_.resolve(key.uri));
    };
    for (const hls::Segment& seg : playlist_.segments) {
        note(*seg.key);
        if (seg.map) note(*seg.map->key);
    }
    std::erase_if(keys_, [&](const auto& entry) { return used.count(entry.first) == 0; });
}

void HlsSource::set_title(std::string title) {
    std::lock_guard lock(title_->mu);
    title_->title = std::move(title);
    // The title belongs to the bytes added after those waiting now.
    title_->since = delivered_ + (pending_.size() - pending_pos_);
    title_->from_here = true;
}

}  // namespace orvane::audio::source
