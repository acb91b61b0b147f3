#pragma once
// An HLS stream read as one run of bytes: our own client fetches the media
// playlist, its segments (and init sections, keys) through the program's one
// HTTP client, decrypts AES-128 segments and hands the decoder the media
// bytes in order. A discontinuity ends a part (see ByteSource::next_part).
// Live playlists are reloaded on the RFC 8216 schedule. A failed playlist or
// segment fetch while playing is a read error, as a dropped stream is, and
// so is a live playlist that stops growing. A complete playlist played to
// its end is the end of the stream.
// Everything runs on the decode thread that reads it.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/audio/source/byte_source.hpp"
#include "app/audio/source/open.hpp"
#include "core/net/http.hpp"
#include "core/stream/hls_crypto.hpp"
#include "core/stream/hls_playlist.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::source {

class HlsSource final : public ByteSource {
public:
    // Starts from a playlist already fetched from `url`: a master playlist's
    // variants are tried best first until one's media playlist loads, each
    // taken from `budget`.
    static Result<std::unique_ptr<ByteSource>> open(const std::string& body, const std::string& url,
                                                    std::stop_token stop, EntryBudget& budget);

    Result<size_t> read(std::span<uint8_t> out) override;
    bool next_part() override;
    const SharedTitle& title() const override { return title_; }
    bool finite() const override { return playlist_.ended; }
    // Applies to the segment being read and every one after it.
    void set_stall_timeout(std::chrono::milliseconds t) override;
    bool stalled() const override { return stalled_; }

private:
    using Clock = std::chrono::steady_clock;
    HlsSource(hls::MediaPlaylist playlist, std::stop_token stop);

    // Fills pending_ with the next bytes; sets part_end_ at a discontinuity
    // and ended_ at the end of a complete playlist.
    Result<void> refill();
    Result<void> start_segment(const hls::Segment& segment);
    Result<void> read_segment();
    Result<void> finish_segment();
    Result<void> reload();
    Result<std::string> fetch_whole(const std::string& url,
                                    const std::optional<hls::ByteRange>& range, size_t max);
    Result<hls::AesBlock> key_for(const hls::Key& key);
    // Forgets the keys no segment still to play uses.
    void drop_unused_keys();
    void set_title(std::string title);
    bool stopped() const { return stop_.stop_requested(); }

    std::stop_token stop_;
    std::optional<std::chrono::milliseconds> stall_timeout_;  // the transfers' own when unset
    bool stalled_ = false;  // the last segment read failed for lack of data
    SharedTitle title_ = std::make_shared<TitleCell>();
    hls::MediaPlaylist playlist_;  // its url is the one reloaded
    size_t index_ = 0;             // next segment of playlist_ to fetch
    uint64_t next_sequence_ = 0;   // its media sequence number
    Clock::time_point last_load_;
    bool last_load_changed_ = true;
    Clock::time_point last_new_;           // the last load that brought new segments
    bool started_ = false;                 // a segment was handed out already
    std::optional<std::string> init_uri_;  // init section in force (fMP4)

    std::unique_ptr<net::http::Transfer> segment_;  // the segment being read
    std::optional<hls::SegmentDecryptor> decryptor_;
    bool segment_head_ = false;                  // still looking for a leading ID3 tag
    std::vector<uint8_t> head_;                  // segment bytes held while looking
    std::map<std::string, hls::AesBlock> keys_;  // by key URL, only keys in use

    std::vector<uint8_t> pending_;  // bytes ready for the decoder
    size_t pending_pos_ = 0;
    uint64_t delivered_ = 0;         // bytes read() has given
    bool part_end_ = false;          // the bytes so far end a part
    bool part_end_pending_ = false;  // that part end was given for index_
    bool ended_ = false;
};

}  // namespace orvane::audio::source
