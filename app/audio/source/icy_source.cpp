/*
 * Reads a station's HTTP stream, asking for titles within it, and hands out the audio as
 * forward-only bytes. When the reply names a usable metadata interval, each chunk passes through a
 * demuxer that parts audio from metadata, and a changed title goes to the shared cell with the
 * byte it begins at. Otherwise chunks pass through unchanged. A buffer on top lets callers read in
 * sizes of their own.
 */
#include "app/audio/source/icy_source.hpp"

#include <algorithm>
#include <limits>

namespace orvane::audio::stream {

// One leading plus is allowed: "+16000" gives 16000, while "", "+", "-1" and "16 000" give
// nothing, and the body is then read without a demuxer.
std::optional<uint64_t> parse_metaint(std::string_view value) {
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u > 0x20 && u < 0x7f))) return std::nullopt;
    }
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so n cannot wrap: at 1844674407370955161 a further digit 5
        // just fits and a 6 is refused.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    // An interval of 0 would make every byte a length byte: treat it as no
    // metadata so the body still plays.
    if (n == 0) return std::nullopt;
    return n;
}

IcyStream::IcyStream(std::unique_ptr<http::Transfer> response, std::optional<IcyDemux> demux)
    : response_(std::move(response)),
      demux_(std::move(demux)),
      title_(std::make_shared<TitleCell>()) {}

// Returns the count of raw bytes received, not of audio added to `out`, so a chunk of metadata
// only is not taken for the end.
Result<size_t> IcyStream::read_chunk(std::span<uint8_t> scratch, std::vector<uint8_t>& out) {
    auto got = response_->read(scratch);
    if (!got) return got.error();
    auto raw = scratch.first(*got);
    if (!demux_) {
        out.insert(out.end(), raw.begin(), raw.end());
        return *got;
    }
    // A copy, since push() may change the title; a station repeating the same title then leaves
    // the cell alone.
    std::optional<std::string> before = demux_->title();
    demux_->push(raw, out);
    const auto& now = demux_->title();
    if (now && now != before) {
        std::lock_guard lock(title_->mu);
        title_->title = *now;
        // The new title begins where its block sat: a chunk may hold more
        // audio after it.
        title_->since = demux_->title_since();
        title_->from_here = false;
    }
    return *got;
}

Result<IcyStream> open(const std::string& url, std::stop_token stop,
                       const http::TransferLimits& limits) {
    auto response = http::Transfer::open(url, {"Icy-MetaData: 1"}, stop, limits);
    if (!response) return response.error();
    return from_response(std::move(*response));
}

Result<IcyStream> from_response(std::unique_ptr<http::Transfer> r) {
    // Error replies already end the transfer; this catches any that slip by.
    if (r->status() >= 400) return Error("http status " + std::to_string(r->status()));
    std::optional<IcyDemux> demux;
    if (const std::string* metaint = r->header("icy-metaint")) {
        auto interval = parse_metaint(*metaint);
        if (interval && *interval <= std::numeric_limits<size_t>::max()) demux.emplace(*interval);
    }
    return IcyStream(std::move(r), std::move(demux));
}

IcyMediaSource::IcyMediaSource(IcyStream stream)
    : stream_(std::move(stream)), scratch_(kScratchSize, 0) {}

Result<size_t> IcyMediaSource::read(std::span<uint8_t> out) {
    while (pending_.empty()) {
        // Once the end was seen, later calls give 0 without reading the transfer again.
        if (ended_) return size_t{0};
        chunk_.clear();
        auto got = stream_.read_chunk(scratch_, chunk_);
        if (!got) return got.error();
        pending_.insert(pending_.end(), chunk_.begin(), chunk_.end());
        if (*got == 0) ended_ = true;
        // A chunk of metadata only yields nothing: read the next one.
    }
    size_t n = std::min(out.size(), pending_.size());
    std::copy_n(pending_.begin(), n, out.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

Result<uint64_t> IcyMediaSource::seek(int64_t, int) { return Error("icy stream is not seekable"); }

}  // namespace orvane::audio::stream
