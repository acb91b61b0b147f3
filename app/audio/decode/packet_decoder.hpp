#pragma once
// The codec half of decoding: compressed packets of one stream part, with
// its codec parameters, into interleaved float samples at the part's own
// rate and channel count. Resampling to the device is the caller's business.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/audio/decode/ffmpeg_loader.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::decoder {

struct CodecFreer {
    void operator()(AVCodecContext* c) const { ffmpeg::api().avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { ffmpeg::api().av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { ffmpeg::api().swr_free(&s); }
};

using CodecHandle = std::unique_ptr<AVCodecContext, CodecFreer>;

// A decoder for `par`, opened. Error "decoder init failed: ...".
Result<CodecHandle> open_codec(const AVCodecParameters& par);

// A decoded chunk of interleaved float samples and the format it is in.
struct DecodedAudio {
    std::vector<float> samples;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
};

class PacketDecoder {
public:
    // Opens the decoder for `par`. Error "decoder init failed: ...".
    static Result<std::unique_ptr<PacketDecoder>> open(const AVCodecParameters& par);
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    enum class Step { Audio, Skipped, Failed };
    // Decodes `packet` into `out` (replaced). Skipped: a corrupt packet or
    // one that gave no audio yet. Failed: see failure().
    Step decode(const AVPacket& packet, DecodedAudio& out);
    // Forgets what the codec holds (before decoding from another place).
    void flush();
    // Why decoding cannot go on: a frame in a format no stream has, or
    // FFmpeg's fatal error.
    const std::string& failure() const { return failure_; }

private:
    PacketDecoder() = default;
    int receive_frames(DecodedAudio& out);
    int convert(const AVFrame& frame, DecodedAudio& out);

    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    // The frame format swr_ was built for; rebuilt when a frame differs
    // (a chained Ogg stream may change rate or channels mid-stream).
    int swr_format_ = -1;
    int swr_rate_ = 0;
    AVChannelLayout swr_layout_{};
    std::string failure_;
};

}  // namespace orvane::audio::decoder
