#pragma once
// The audio decoder over a live byte source: FFmpeg identifies the container
// and codec from the bytes alone (no file name or media type), then decodes
// packet after packet into interleaved float samples at the source's own rate
// and channel count. Resampling to the device is the caller's business.

#include "app/audio/decode/ffmpeg_loader.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/audio/source/byte_source.hpp"
#include "core/stream/end_reason.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::decoder {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { ffmpeg::api().avformat_close_input(&c); }
};
struct AvioFreer {
    void operator()(AVIOContext* c) const;
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { ffmpeg::api().avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { ffmpeg::api().av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { ffmpeg::api().av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { ffmpeg::api().swr_free(&s); }
};

// FFmpeg's text for an error code.
std::string av_error_text(int code);

// The source's track as the container states it; 44100 Hz and 2 channels
// when it does not say.
struct TrackFormat {
    uint32_t sample_rate = 44100;
    uint16_t channels = 2;
};

// A decoded chunk of interleaved float samples and the format it is in.
struct DecodedAudio {
    std::vector<float> samples;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
};

class Decoder {
public:
    // Probes and opens the container and the decoder of its first audio
    // stream. Errors: "probe failed: ...", "no audio track",
    // "decoder init failed: ..." (also for a stated rate or channel count
    // outside the limits, see check_stream_format). `stop` interrupts every
    // wait.
    static Result<std::unique_ptr<Decoder>> open(std::unique_ptr<source::ByteSource> source,
                                                 std::stop_token stop);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const TrackFormat& track() const { return track_; }
    const source::SharedTitle& title() const { return title_; }
    // Whether the bytes are a recording with an end (see ByteSource::finite).
    bool finite_source() const { return source_->finite(); }

    enum class Step { Audio, Skipped, Ended };
    // Reads and decodes the next packet of the track into `out` (replaced).
    // Skipped: another track's packet, a corrupt packet or one that gave no
    // audio yet, or a new part of the source (see ByteSource::next_part),
    // for which the container and codec were opened anew. Ended: see
    // end_reason.
    Step next(DecodedAudio& out);
    // Why the stream ended, once next() returned Ended: the source's end,
    // its read error, a decoder failure, or a stop.
    const EndReason& end_reason() const { return end_reason_; }
    // Whether the source's read error was a stall (see ByteSource::stalled).
    bool source_stalled() const { return source_->stalled(); }

private:
    Decoder(std::unique_ptr<source::ByteSource> source, std::stop_token stop);
    Result<void> open_input();
    // Drops the container and codec and opens them on the source's next part.
    Result<void> restart();
    Result<void> open_codec();
    // Bytes buffered for probing (after any ID3v2 tag), at least `want` of
    // them unless the stream ends first.
    Result<void> fill_probe(size_t want);
    Result<const AVInputFormat*> probe();
    // Drains the decoder's frames into `out`; a negative FFmpeg error code
    // on a fatal decoder error, else 0.
    int receive_frames(DecodedAudio& out);
    // Appends the frame as float samples; a negative FFmpeg error code when
    // the sample converter fails, else 0.
    int convert(const AVFrame& frame, DecodedAudio& out);
    // A packet of a timed-ID3 stream (MPEG-TS, as HLS segments or a plain
    // stream): its title goes into the title cell, beside the source's own
    // titles.
    void read_timed_title(const AVPacket& packet);
    // Records why the stream ended after FFmpeg error `err`.
    Step ended(int err);
    static int read_packet(void* self, uint8_t* buf, int size);
    static int interrupted(void* self);

    std::unique_ptr<source::ByteSource> source_;
    source::SharedTitle title_;
    std::stop_token stop_;
    std::vector<uint8_t> probe_;  // bytes read while probing, replayed first
    size_t probe_pos_ = 0;
    bool source_ended_ = false;
    std::optional<std::string> read_error_;  // the source's text, once a read failed
    // Why a decoded frame was refused (a rate or channel count no stream
    // has): it ends the stream as a decoder failure.
    std::optional<std::string> bad_format_;
    EndReason end_reason_;
    std::unique_ptr<AVIOContext, AvioFreer> avio_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    // The frame format swr_ was built for; rebuilt when a frame differs
    // (a chained Ogg stream may change rate or channels mid-stream).
    int swr_format_ = -1;
    int swr_rate_ = 0;
    AVChannelLayout swr_layout_{};
    int stream_index_ = -1;
    TrackFormat track_;
};

}  // namespace orvane::audio::decoder
