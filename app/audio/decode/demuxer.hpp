#pragma once
// The demuxer over a live byte source: FFmpeg identifies the container from
// the bytes alone (no file name or media type) and splits it into the
// compressed packets of its first audio track. Packets keep the byte
// position in the source where they began, so a title that the source
// places at a byte (ICY metadata, an HLS segment) is matched to its audio.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/audio/decode/ffmpeg_loader.hpp"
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
struct PacketFreer {
    void operator()(AVPacket* p) const { ffmpeg::api().av_packet_free(&p); }
};

// FFmpeg's text for an error code.
std::string av_error_text(int code);

// The source's track as the container states it; 44100 Hz and 2 channels
// when it does not say.
struct TrackFormat {
    uint32_t sample_rate = 44100;
    uint16_t channels = 2;
};

class Demuxer {
public:
    // Probes and opens the container and finds its first audio stream.
    // Errors: "probe failed: ...", "no audio track", "decoder init
    // failed: ..." for a stated rate or channel count outside the limits
    // (see check_stream_format). `stop` interrupts every wait.
    static Result<std::unique_ptr<Demuxer>> open(std::unique_ptr<source::ByteSource> source,
                                                 std::stop_token stop);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    const TrackFormat& track() const { return track_; }
    const source::SharedTitle& title() const { return title_; }
    // The audio track's codec parameters and its packets' time base, as of
    // the part now read (they change at a NewPart).
    const AVCodecParameters& codec_parameters() const;
    AVRational time_base() const;
    bool finite_source() const { return source_->finite(); }
    bool source_stalled() const { return source_->stalled(); }

    enum class Step { Packet, Skipped, NewPart, Ended };
    // Reads the next packet of the track into `out` (its previous content
    // dropped). Skipped: another track's packet (a timed-ID3 title goes to
    // the title cell). NewPart: the source began a new part (see
    // ByteSource::next_part), opened anew: the codec parameters may differ.
    // Ended: see end_reason.
    Step next(AVPacket& out);
    // The byte of the source where the packet next() gave last began:
    // FFmpeg's position where it has one of its own; where it gives none
    // (a raw stream's parser) or the same one again (the packets of one Ogg
    // page), the byte after the packet before.
    uint64_t source_position() const { return position_; }
    // Why the stream ended, once next() returned Ended: the source's end,
    // its read error, a part that failed to open, or a stop.
    const EndReason& end_reason() const { return end_reason_; }

private:
    Demuxer(std::unique_ptr<source::ByteSource> source, std::stop_token stop);
    Result<void> open_input();
    Result<void> restart();
    Result<void> fill_probe(size_t want);
    Result<const AVInputFormat*> probe();
    void read_timed_title(const AVPacket& packet);
    Step ended(int err);
    static int read_packet(void* self, uint8_t* buf, int size);
    static int interrupted(void* self);

    std::unique_ptr<source::ByteSource> source_;
    source::SharedTitle title_;
    std::stop_token stop_;
    std::vector<uint8_t> probe_;  // bytes read while probing, replayed first
    size_t probe_pos_ = 0;
    uint64_t delivered_ = 0;   // bytes the source has given, in all parts
    uint64_t avio_start_ = 0;  // the source byte the container's byte 0 is
    // The last packet of the track: where it began, FFmpeg's position of it,
    // and its size.
    uint64_t position_ = 0;
    int64_t last_pos_ = -1;
    uint64_t last_size_ = 0;
    bool source_ended_ = false;
    std::optional<std::string> read_error_;  // the source's text, once a read failed
    EndReason end_reason_;
    std::unique_ptr<AVIOContext, AvioFreer> avio_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    int stream_index_ = -1;
    TrackFormat track_;
};

}  // namespace orvane::audio::decoder
