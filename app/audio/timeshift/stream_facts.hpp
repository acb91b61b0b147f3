#pragma once
// The codec parameters a kept song's file is written with: its part's own,
// completed from the first packets where the container left them open,
// and cleared of what holds only for the whole stream. The player reads a
// stream without a stream-info pass, so raw AAC and MPEG-TS state no
// sample rate, channels or packet lengths until a decoder has read a
// frame, an MPEG audio demuxer calls every layer MP3, and FLAC's
// STREAMINFO gives the whole stream's length and checksum.

#include <cstdint>
#include <memory>
#include <span>

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"
#include "app/audio/timeshift/codec_params.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::timeshift {

class StreamFacts {
public:
    // From a part's parameters; FFmpeg must be loaded. An error when out of
    // memory.
    static Result<StreamFacts> of(const CodecParams& part);

    // Learns from the stream's next packet, until complete(): the codec
    // from the first, a packet's length from the first that states one,
    // else with rate and channels from the first frame a decoder gives.
    void learn(std::span<const uint8_t> packet, int64_t duration);
    // The sample rate, the channels and a packet's length are known.
    bool complete() const;

    const AVCodecParameters& params() const { return *params_; }
    // A packet's length in the part's time base (see learn); 0 until known.
    int64_t frame_duration() const { return frame_duration_; }

private:
    StreamFacts(ParamsHandle params, AVRational time_base)
        : params_(std::move(params)), time_base_(time_base) {}
    // Decodes `packet` for the facts a frame gives.
    void decode(std::span<const uint8_t> packet);
    bool open_decoder();

    ParamsHandle params_;
    AVRational time_base_;
    int64_t frame_duration_ = 0;
    bool first_ = true;
    bool no_decoder_ = false;  // none, or it would not open
    std::unique_ptr<AVCodecContext, decoder::CodecFreer> decoder_;
    std::unique_ptr<AVPacket, decoder::PacketFreer> packet_;
    std::unique_ptr<AVFrame, decoder::FrameFreer> frame_;
};

}  // namespace orvane::audio::timeshift
