/*
 * Turns compressed packets into interleaved float samples, at the rate and channel count each
 * frame itself states. A packet goes to the codec, every frame it yields is drained at once, and
 * each frame passes through a sample converter that is kept until the frame format changes.
 * Damaged packets and frames are passed over, while other errors end decoding with their text in
 * failure_. The codec, the frame and the converter are reused from packet to packet, so calls on
 * one object build on each other.
 */
#include "app/audio/decode/packet_decoder.hpp"

#include "app/audio/decode/demuxer.hpp"
#include "core/audio/resample.hpp"

namespace orvane::audio::decoder {

// swr_layout_ is a plain C struct that can own a heap-allocated channel map, so no smart pointer
// frees it.
PacketDecoder::~PacketDecoder() {
    codec_.reset();
    ffmpeg::api().av_channel_layout_uninit(&swr_layout_);
}

Result<CodecHandle> open_codec(const AVCodecParameters& par) {
    const AVCodec* codec = ffmpeg::api().avcodec_find_decoder(par.codec_id);
    if (codec == nullptr)
        return Error("decoder init failed: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
    // From here the handle owns the context, so the error returns below free it.
    CodecHandle ctx(ffmpeg::api().avcodec_alloc_context3(codec));
    if (!ctx) return Error("decoder init failed: " + av_error_text(AVERROR(ENOMEM)));
    int err = ffmpeg::api().avcodec_parameters_to_context(ctx.get(), &par);
    if (err >= 0) err = ffmpeg::api().avcodec_open2(ctx.get(), codec, nullptr);
    if (err < 0) return Error("decoder init failed: " + av_error_text(err));
    return ctx;
}

Result<std::unique_ptr<PacketDecoder>> PacketDecoder::open(const AVCodecParameters& par) {
    std::unique_ptr<PacketDecoder> d(new PacketDecoder());
    ORVANE_TRY_ASSIGN(d->codec_, open_codec(par));
    d->frame_.reset(ffmpeg::api().av_frame_alloc());
    if (!d->frame_) return Error("decoder init failed: " + av_error_text(AVERROR(ENOMEM)));
    return d;
}

PacketDecoder::Step PacketDecoder::decode(const AVPacket& packet, DecodedAudio& out) {
    out.samples.clear();
    int err = ffmpeg::api().avcodec_send_packet(codec_.get(), &packet);
    // Bad data costs only this packet: the codec stays open for the next one.
    if (err == AVERROR_INVALIDDATA || err == AVERROR(EIO)) return Step::Skipped;
    if (err < 0 && err != AVERROR(EAGAIN)) {
        failure_ = av_error_text(err);
        return Step::Failed;
    }
    if (err = receive_frames(out); err < 0) {
        // convert may already have stored a precise reason for refusing the format; the generic
        // text of its error code must not replace it.
        if (failure_.empty()) failure_ = av_error_text(err);
        return Step::Failed;
    }
    return out.samples.empty() ? Step::Skipped : Step::Audio;
}

void PacketDecoder::flush() { ffmpeg::api().avcodec_flush_buffers(codec_.get()); }

// One packet can give no frame or several, so this loops until EAGAIN, when the codec wants more
// input. Stopping earlier could leave frames inside that block the next send.
int PacketDecoder::receive_frames(DecodedAudio& out) {
    for (;;) {
        int err = ffmpeg::api().avcodec_receive_frame(codec_.get(), frame_.get());
        if (err == AVERROR(EAGAIN)) return 0;
        if (err == AVERROR_INVALIDDATA || err == AVERROR(EIO)) continue;
        if (err < 0) return err;
        err = convert(*frame_, out);
        // Comes before the error check so that a frame convert refused is released too.
        ffmpeg::api().av_frame_unref(frame_.get());
        if (err < 0) return err;
    }
}

int PacketDecoder::convert(const AVFrame& frame, DecodedAudio& out) {
    const int channels = frame.ch_layout.nb_channels;
    if (frame.nb_samples <= 0) return 0;
    // Every frame, not only the first: a chained stream may change its
    // format part-way.
    if (auto sane = check_stream_format(frame.sample_rate, channels); !sane) {
        failure_ = sane.error().message;
        return AVERROR_INVALIDDATA;
    }
    // A frame in another format than the samples gathered so far ends this
    // chunk's format: keep only the new format's samples of this packet.
    if (!out.samples.empty() &&
        (out.sample_rate != static_cast<uint32_t>(frame.sample_rate) || out.channels != channels))
        out.samples.clear();
    bool same = swr_ && swr_format_ == frame.format && swr_rate_ == frame.sample_rate &&
                ffmpeg::api().av_channel_layout_compare(&swr_layout_, &frame.ch_layout) == 0;
    if (!same) {
        SwrContext* s = nullptr;
        // (FFmpeg 5.1 takes the layouts without const; it only reads them.)
        auto* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
        int err = ffmpeg::api().swr_alloc_set_opts2(
            &s, layout, AV_SAMPLE_FMT_FLT, frame.sample_rate, layout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        if (err < 0) return err;
        // Replaces the old converter only once the new one is allocated.
        swr_.reset(s);
        if (err = ffmpeg::api().swr_init(swr_.get()); err < 0) return err;
        swr_format_ = frame.format;
        swr_rate_ = frame.sample_rate;
        ffmpeg::api().av_channel_layout_uninit(&swr_layout_);
        ffmpeg::api().av_channel_layout_copy(&swr_layout_, &frame.ch_layout);
    }
    out.sample_rate = static_cast<uint32_t>(frame.sample_rate);
    out.channels = static_cast<uint16_t>(channels);
    size_t start = out.samples.size();
    // Samples are counted per channel: a stereo frame of 1024 adds 2048 floats, and a second one
    // in the same packet starts at index 2048.
    out.samples.resize(start + static_cast<size_t>(frame.nb_samples) * channels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.samples.data() + start);
    int n = ffmpeg::api().swr_convert(swr_.get(), &dst, frame.nb_samples,
                                      const_cast<const uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
    if (n < 0) return n;
    // Cuts the zeros left at the end when the converter wrote fewer samples than there was room
    // for.
    out.samples.resize(start + static_cast<size_t>(n) * channels);
    return 0;
}

}  // namespace orvane::audio::decoder
