#include "app/audio/decode/demuxer.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/audio/resample.hpp"
#include "core/stream/id3.hpp"

namespace orvane::audio::decoder {
namespace {

constexpr int kAvioBufferSize = 65536;
constexpr size_t kFirstProbe = 2048;
constexpr size_t kLastProbe = 128 * 1024;
constexpr size_t kProbeReadSize = 16384;
// Scores above this are FFmpeg's own "sure" detections.
constexpr int kSureScore = AVPROBE_SCORE_RETRY;
// MPEG audio and ADTS joined mid-stream (the way every radio stream starts)
// score exactly 25 until about 128 KB: accept them from this score on.
constexpr int kMidStreamScore = AVPROBE_SCORE_EXTENSION / 2;

// The only demuxers FFmpeg may use: those of the stream formats stations
// send. Each of them reads only the bytes we hand it; playlist-like demuxers
// (hls, concat, ...) open URLs and files by themselves and are never chosen.
constexpr const char* kDemuxers = "mp3,aac,ogg,flac,wav,mov,matroska,mpegts,flv";

// Whether one of the comma-separated names of `f` is on kDemuxers.
bool is_allowed(const AVInputFormat* f) {
    std::string_view names = f->name;
    while (!names.empty()) {
        auto comma = names.find(',');
        std::string_view name = names.substr(0, comma);
        std::string_view list = kDemuxers;
        while (!list.empty()) {
            auto lc = list.find(',');
            if (list.substr(0, lc) == name) return true;
            list = lc == std::string_view::npos ? std::string_view() : list.substr(lc + 1);
        }
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return false;
}

bool is_mpeg_audio_or_adts(const AVInputFormat* f) {
    return f != nullptr && (std::strcmp(f->name, "mp3") == 0 || std::strcmp(f->name, "aac") == 0);
}

// MPEG-TS stream type of timed metadata carried in PES packets.
constexpr uint32_t kTsMetadataStreamType = 0x15;

// Whether `st` carries ID3 tags timed with the audio: FFmpeg names it so
// when the stream's descriptor says "ID3 "; without the descriptor it is an
// unknown stream of the metadata stream type, whose packets are read the
// same way (a packet that is no ID3 tag gives no title).
bool is_timed_id3(const AVFormatContext& ctx, const AVStream& st) {
    const AVCodecParameters& par = *st.codecpar;
    if (par.codec_id == AV_CODEC_ID_TIMED_ID3) return true;
    return par.codec_id == AV_CODEC_ID_NONE && par.codec_tag == kTsMetadataStreamType &&
           std::strcmp(ctx.iformat->name, "mpegts") == 0;
}

}  // namespace

void AvioFreer::operator()(AVIOContext* c) const {
    if (c == nullptr) return;
    ffmpeg::api().av_freep(&c->buffer);
    ffmpeg::api().avio_context_free(&c);
}

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg::api().av_strerror(code, buf, sizeof buf);
    return buf;
}

Demuxer::Demuxer(std::unique_ptr<source::ByteSource> source, std::stop_token stop)
    : source_(std::move(source)), title_(source_->title()), stop_(stop) {}

Demuxer::~Demuxer() {
    // The container goes before the byte source it reads from.
    format_.reset();
    avio_.reset();
}

Result<std::unique_ptr<Demuxer>> Demuxer::open(std::unique_ptr<source::ByteSource> source,
                                               std::stop_token stop) {
    if (auto loaded = ffmpeg::load(); !loaded)
        return Error("decoder init failed: " + loaded.error().message);
    std::unique_ptr<Demuxer> d(new Demuxer(std::move(source), stop));
    if (auto r = d->open_input(); !r) return r.error();
    d->position_ = d->avio_start_;
    return d;
}

const AVCodecParameters& Demuxer::codec_parameters() const {
    return *format_->streams[stream_index_]->codecpar;
}

AVRational Demuxer::time_base() const { return format_->streams[stream_index_]->time_base; }

Result<void> Demuxer::fill_probe(size_t want) {
    uint8_t buf[kProbeReadSize];
    while (probe_.size() < want && !source_ended_) {
        if (stop_.stop_requested()) return Error("stopped");
        auto got = source_->read(std::span(buf, std::min(sizeof buf, want - probe_.size())));
        if (!got) return got.error();
        if (*got == 0) source_ended_ = true;
        delivered_ += *got;
        probe_.insert(probe_.end(), buf, buf + *got);
    }
    return {};
}

Result<const AVInputFormat*> Demuxer::probe() {
    // A leading ID3v2 tag can be larger than any probe window: skip it by the
    // size its header states.
    for (;;) {
        if (auto r = fill_probe(10); !r) return r.error();
        size_t tag = id3_tag_size(probe_);
        if (tag == 0) break;
        while (tag > 0) {
            size_t drop = std::min(tag, probe_.size());
            probe_.erase(probe_.begin(), probe_.begin() + static_cast<std::ptrdiff_t>(drop));
            tag -= drop;
            if (tag > 0) {
                if (auto r = fill_probe(std::min(tag, kLastProbe)); !r) return r.error();
                if (probe_.empty()) return Error("probe failed: " + av_error_text(AVERROR_EOF));
            }
        }
    }
    for (size_t size = kFirstProbe;; size *= 2) {
        if (auto r = fill_probe(size); !r) return r.error();
        std::vector<uint8_t> padded(probe_.size() + AVPROBE_PADDING_SIZE, 0);
        std::copy(probe_.begin(), probe_.end(), padded.begin());
        AVProbeData pd{};
        pd.filename = "";
        pd.buf = padded.data();
        pd.buf_size = static_cast<int>(probe_.size());
        pd.mime_type = nullptr;
        int score = kSureScore;
        if (const AVInputFormat* f = ffmpeg::api().av_probe_input_format2(&pd, 1, &score)) {
            if (!is_allowed(f))
                return Error(std::string("probe failed: unsupported format ") + f->name);
            return f;
        }
        score = kMidStreamScore - 1;
        const AVInputFormat* f = ffmpeg::api().av_probe_input_format2(&pd, 1, &score);
        if (is_mpeg_audio_or_adts(f)) return f;
        if (size >= kLastProbe || source_ended_) break;
    }
    return Error("probe failed: " + av_error_text(AVERROR_INVALIDDATA));
}

int Demuxer::read_packet(void* self, uint8_t* buf, int size) {
    auto* d = static_cast<Demuxer*>(self);
    if (d->probe_pos_ < d->probe_.size()) {
        size_t n = std::min(static_cast<size_t>(size), d->probe_.size() - d->probe_pos_);
        std::memcpy(buf, d->probe_.data() + d->probe_pos_, n);
        d->probe_pos_ += n;
        if (d->probe_pos_ == d->probe_.size()) {
            d->probe_.clear();
            d->probe_.shrink_to_fit();
            d->probe_pos_ = 0;
        }
        return static_cast<int>(n);
    }
    if (d->source_ended_) return AVERROR_EOF;
    if (d->read_error_) return AVERROR(EIO);
    auto got = d->source_->read(std::span(buf, static_cast<size_t>(size)));
    if (!got) {
        if (d->stop_.stop_requested()) return AVERROR_EXIT;
        // Kept for end_reason: FFmpeg only passes a code on.
        d->read_error_ = got.error().message;
        return AVERROR(EIO);
    }
    if (*got == 0) {
        d->source_ended_ = true;
        return AVERROR_EOF;
    }
    d->delivered_ += *got;
    return static_cast<int>(*got);
}

int Demuxer::interrupted(void* self) {
    return static_cast<Demuxer*>(self)->stop_.stop_requested() ? 1 : 0;
}

Result<void> Demuxer::open_input() {
    auto fmt = probe();
    if (!fmt) return fmt.error();
    // The container's byte 0 is the first byte kept for probing.
    avio_start_ = delivered_ - probe_.size();
    auto* buffer = static_cast<uint8_t*>(ffmpeg::api().av_malloc(kAvioBufferSize));
    if (buffer == nullptr) return Error("probe failed: " + av_error_text(AVERROR(ENOMEM)));
    avio_.reset(ffmpeg::api().avio_alloc_context(buffer, kAvioBufferSize, 0, this,
                                                 &Demuxer::read_packet, nullptr, nullptr));
    if (!avio_) {
        ffmpeg::api().av_free(buffer);
        return Error("probe failed: " + av_error_text(AVERROR(ENOMEM)));
    }
    avio_->seekable = 0;

    AVFormatContext* ctx = ffmpeg::api().avformat_alloc_context();
    if (ctx == nullptr) return Error("probe failed: " + av_error_text(AVERROR(ENOMEM)));
    ctx->pb = avio_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->interrupt_callback = AVIOInterruptCB{&Demuxer::interrupted, this};
    // Small limits: a live stream must start playing fast.
    AVDictionary* opts = nullptr;
    ffmpeg::api().av_dict_set(&opts, "probesize", "32768", 0);
    ffmpeg::api().av_dict_set(&opts, "analyzeduration", "500000", 0);
    ffmpeg::api().av_dict_set(&opts, "fpsprobesize", "0", 0);
    ffmpeg::api().av_dict_set(&opts, "max_ts_probe", "1", 0);
    // The demuxer keeps a seek index of every key frame read (24 bytes a
    // frame, about 1 KB a second of MP3, up to 1 MiB a stream by default).
    // A live stream never seeks: keep it tiny.
    ffmpeg::api().av_dict_set(&opts, "indexmem", "4096", 0);
    // Two fences against a demuxer that opens something by itself: only the
    // listed demuxers, and no protocol at all (every byte comes from us).
    ffmpeg::api().av_dict_set(&opts, "format_whitelist", kDemuxers, 0);
    ffmpeg::api().av_dict_set(&opts, "protocol_whitelist", "", 0);
    int err = ffmpeg::api().avformat_open_input(&ctx, "", *fmt, &opts);  // frees ctx on failure
    ffmpeg::api().av_dict_free(&opts);
    if (err < 0) return Error("probe failed: " + av_error_text(err));
    format_.reset(ctx);

    // No avformat_find_stream_info (it reads far ahead): the first audio
    // stream is the track.
    bool any_stream = ctx->nb_streams > 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream_index_ = static_cast<int>(i);
            break;
        }
    }
    if (stream_index_ < 0) {
        // Random bytes can pass for some video format: without any stream
        // at all the bytes were not recognised.
        return Error(any_stream ? "no audio track" : "probe failed: no audio stream found");
    }
    // What the container states is checked at once; what it leaves open
    // (0: known only once a frame is decoded) is checked on every frame.
    const AVCodecParameters* par = ctx->streams[stream_index_]->codecpar;
    const int rate = par->sample_rate;
    const int channels = par->ch_layout.nb_channels;
    if (auto sane = check_stream_format(rate > 0 ? rate : track_.sample_rate,
                                        channels > 0 ? channels : track_.channels);
        !sane)
        return Error("decoder init failed: " + sane.error().message);
    if (rate > 0) track_.sample_rate = static_cast<uint32_t>(rate);
    if (channels > 0) track_.channels = static_cast<uint16_t>(channels);
    return {};
}

Result<void> Demuxer::restart() {
    format_.reset();
    avio_.reset();
    probe_.clear();
    probe_pos_ = 0;
    source_ended_ = false;
    stream_index_ = -1;
    last_pos_ = -1;
    last_size_ = 0;
    if (auto r = open_input(); !r) return r;
    position_ = avio_start_;
    return {};
}

Demuxer::Step Demuxer::next(AVPacket& out) {
    ffmpeg::api().av_packet_unref(&out);
    int err = ffmpeg::api().av_read_frame(format_.get(), &out);
    if (err < 0) {
        if (source_ended_ && !stop_.stop_requested() && source_->next_part()) {
            auto restarted = restart();
            if (restarted) return Step::NewPart;
            // A failed read or a stop while opening the next part is told
            // as such; anything else is the new part's decoding failing.
            if (!read_error_ && !stop_.stop_requested()) {
                end_reason_ = end::DecodeFailed{restarted.error().message};
                return Step::Ended;
            }
        }
        return ended(err);
    }
    if (out.stream_index != stream_index_) {
        read_timed_title(out);
        ffmpeg::api().av_packet_unref(&out);
        return Step::Skipped;
    }
    if (out.pos >= 0 && out.pos != last_pos_)
        position_ = avio_start_ + static_cast<uint64_t>(out.pos);
    else
        position_ += last_size_;
    last_pos_ = out.pos;
    last_size_ = static_cast<uint64_t>(std::max(out.size, 0));
    return Step::Packet;
}

void Demuxer::read_timed_title(const AVPacket& packet) {
    if (!is_timed_id3(*format_, *format_->streams[packet.stream_index])) return;
    if (packet.data == nullptr || packet.size <= 0) return;
    auto title =
        timed_id3_title(std::span<const uint8_t>(packet.data, static_cast<size_t>(packet.size)));
    if (!title) return;
    std::lock_guard lock(title_->mu);
    title_->title = std::move(*title);
    title_->from_here = true;
}

Demuxer::Step Demuxer::ended(int err) {
    // Our own record first: FFmpeg reports a failed read as EOF or EIO alike,
    // and a truncated last frame at the body's end as invalid data.
    if (stop_.stop_requested() || err == AVERROR_EXIT)
        end_reason_ = end::Stopped{};
    else if (read_error_)
        end_reason_ = end::ReadError{*read_error_};
    else if (source_ended_)
        end_reason_ = end::ServerClosed{};
    else
        end_reason_ = end::DecodeFailed{av_error_text(err)};
    return Step::Ended;
}

}  // namespace orvane::audio::decoder
