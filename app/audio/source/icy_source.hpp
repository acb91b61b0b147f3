#pragma once
// A station's stream opened over HTTP(S) with ICY metadata requested, turned
// into a forward-only source of audio bytes. Stream titles found in the
// metadata go into a shared title cell that the decode loop polls.
// Everything here runs on one decode thread, except the title cell.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/audio/source/byte_source.hpp"
#include "core/net/http.hpp"
#include "core/stream/icy.hpp"
#include "core/util/result.hpp"

namespace orvane::audio {
namespace http = net::http;
}

namespace orvane::audio::stream {

using source::SharedTitle;
using source::TitleCell;

// The value of an "icy-metaint" header as an interval: only visible ASCII
// and tabs, all of it an unsigned decimal with at most one leading '+',
// fitting 64 bits. 0 counts as no metadata.
std::optional<uint64_t> parse_metaint(std::string_view value);

class IcyStream {
public:
    IcyStream(std::unique_ptr<http::Transfer> response, std::optional<IcyDemux> demux);

    // One body read into `scratch`, demultiplexed into `out` (appended);
    // returns the raw byte count read (0 at the end of the body).
    Result<size_t> read_chunk(std::span<uint8_t> scratch, std::vector<uint8_t>& out);

    const SharedTitle& title() const { return title_; }
    bool has_metadata() const { return demux_.has_value(); }
    // Nothing arriving for `t` from now on fails the read in progress.
    void set_stall_timeout(std::chrono::milliseconds t) { response_->set_stall_timeout(t); }
    // Whether a read gave up because nothing arrived for that time-out.
    bool stalled() const { return response_->stalled(); }

private:
    std::unique_ptr<http::Transfer> response_;
    std::optional<IcyDemux> demux_;
    SharedTitle title_;
};

// Opens `url` with "Icy-MetaData: 1" and reads the response headers. A
// status of 400 or above is an error. A stop request on `stop` ends the wait at
// once.
Result<IcyStream> open(const std::string& url, std::stop_token stop = {},
                       const http::TransferLimits& limits = {});

// The stream of a response already open (its headers read).
Result<IcyStream> from_response(std::unique_ptr<http::Transfer> response);

// The audio bytes of an open stream as a non-seekable byte source.
class IcyMediaSource final : public source::ByteSource {
public:
    static constexpr size_t kScratchSize = 16384;

    explicit IcyMediaSource(IcyStream stream);

    // Copies up to out.size() audio bytes; 0 at the end of the stream. An
    // error carries the transport's text.
    Result<size_t> read(std::span<uint8_t> out) override;
    // Always fails: a live stream cannot seek.
    Result<uint64_t> seek(int64_t offset, int whence);
    bool is_seekable() const { return false; }
    std::optional<uint64_t> byte_len() const { return std::nullopt; }

    const SharedTitle& title() const override { return stream_.title(); }
    void set_stall_timeout(std::chrono::milliseconds t) override { stream_.set_stall_timeout(t); }
    bool stalled() const override { return stream_.stalled(); }

private:
    IcyStream stream_;
    std::deque<uint8_t> pending_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> chunk_;  // reused output buffer of one refill
    bool ended_ = false;
};

}  // namespace orvane::audio::stream
