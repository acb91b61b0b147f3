#pragma once
// The audio decoder over a live byte source, in one piece, for tests that
// just want the sound: the demuxer and the codec in step, packet after
// packet into interleaved float samples at the source's own rate and channel
// count. The program's slot uses the two halves apart (one thread receives,
// one decodes).

#include <memory>
#include <stop_token>

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"

namespace orvane::audio::decoder {

class Decoder {
public:
    // Opens the demuxer and the decoder of its audio track: the demuxer's
    // errors, or "decoder init failed: ...".
    static Result<std::unique_ptr<Decoder>> open(std::unique_ptr<source::ByteSource> source,
                                                 std::stop_token stop);

    enum class Step { Audio, Skipped, Ended };
    // Reads and decodes the next packet of the track into `out` (replaced).
    // Skipped: another track's packet, a corrupt packet or one that gave no
    // audio yet, or a new part of the source, for which the container and
    // codec were opened anew. Ended: see end_reason.
    Step next(DecodedAudio& out);
    const EndReason& end_reason() const { return end_reason_; }

private:
    Decoder() = default;
    Step fail(std::string why);

    std::unique_ptr<Demuxer> demux_;
    std::unique_ptr<PacketDecoder> codec_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    EndReason end_reason_;
};

}  // namespace orvane::audio::decoder
