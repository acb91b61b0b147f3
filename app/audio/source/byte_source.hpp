#pragma once
// Where the decoder's bytes come from: an ICY stream, an HLS segment feed or
// a test source alike. A source is forward-only (live radio cannot seek) and
// is read on one decode thread; only its title cell is shared.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/util/result.hpp"

namespace orvane::audio::source {

// The latest stream title, written by the source's reads (or by the decoder,
// from metadata inside the media) and read by the decode loop of the same
// slot.
struct TitleCell {
    std::mutex mu;
    std::optional<std::string> title;  // guarded by mu
    // Guarded by mu: how many bytes the source had given (read() in all
    // parts) before the first byte the title belongs to; 0 when not known.
    uint64_t since = 0;
    // Guarded by mu: the title says nothing of the bytes before it (a
    // segment's, a timed tag's), where a station's ICY title names the song
    // on the air, which may have begun before the listener joined.
    bool from_here = false;
};
using SharedTitle = std::shared_ptr<TitleCell>;

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to out.size() bytes into `out`; 0 once the stream has ended.
    // An error carries a one-line text (the transport's, for a network read).
    virtual Result<size_t> read(std::span<uint8_t> out) = 0;

    // The cell the source writes stream titles into; never null.
    virtual const SharedTitle& title() const = 0;

    // Asked after read() returned 0: true when that was only the end of one
    // part and the bytes that follow start afresh (an HLS discontinuity:
    // another encoder, codec or container), so the reader must identify
    // them anew; false when the stream has ended.
    virtual bool next_part() { return false; }

    // True for a recording with an end (an HLS playlist that is complete):
    // connecting again would play it from the start, so its slot does not.
    virtual bool finite() const { return false; }

    // Nothing arriving for `t` from now on fails the read in progress (a
    // playing stream is given up on sooner than one being opened). Sources
    // with time limits of their own keep them.
    virtual void set_stall_timeout(std::chrono::milliseconds) {}
    // True when a read failed because nothing arrived for that time-out:
    // a stall, not another read error.
    virtual bool stalled() const { return false; }
};

}  // namespace orvane::audio::source
