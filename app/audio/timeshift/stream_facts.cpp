/*
 * Fills the gaps in a stream's codec parameters from its packets. of works on a copy of the part's
 * parameters, and learn is then fed packets in stream order, as the MPEG layer is taken from the
 * first one alone. A decoder is opened only while something is still missing, and decode drops it
 * as soon as complete holds.
 */
#include "app/audio/timeshift/stream_facts.hpp"

#include "core/timeshift/codec_headers.hpp"

namespace orvane::audio::timeshift {
namespace {

bool is_mpeg_audio(AVCodecID id) {
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

constexpr AVCodecID kMpegLayers[] = {AV_CODEC_ID_MP1, AV_CODEC_ID_MP2, AV_CODEC_ID_MP3};

}  // namespace

Result<StreamFacts> StreamFacts::of(const CodecParams& part) {
    ORVANE_TRY_ASSIGN(ParamsHandle params, copy_params(part.get()));
    if (params->codec_id == AV_CODEC_ID_FLAC && params->extradata != nullptr)
        clear_flac_totals(
            std::span(params->extradata, static_cast<size_t>(params->extradata_size)));
    return StreamFacts(std::move(params), part.time_base());
}

bool StreamFacts::complete() const {
    return params_->sample_rate > 0 && params_->ch_layout.nb_channels > 0 && frame_duration_ > 0;
}

void StreamFacts::learn(std::span<const uint8_t> packet, int64_t duration) {
    // The exchange clears first_ whatever the codec is, so no later packet can change it. Layer 2
    // picks kMpegLayers[1], MP2; a header that gives no layer leaves the codec as stated.
    if (std::exchange(first_, false) && is_mpeg_audio(params_->codec_id))
        if (auto layer = mpeg_audio_layer(packet)) params_->codec_id = kMpegLayers[*layer - 1];
    if (duration > 0 && frame_duration_ == 0) frame_duration_ = duration;
    if (!complete() && !no_decoder_) decode(packet);
}

bool StreamFacts::open_decoder() {
    auto opened = decoder::open_codec(*params_);
    if (!opened) return false;
    decoder_ = std::move(*opened);
    packet_.reset(ffmpeg::api().av_packet_alloc());
    frame_.reset(ffmpeg::api().av_frame_alloc());
    return packet_ && frame_;
}

void StreamFacts::decode(std::span<const uint8_t> packet) {
    // The decoder is opened once and kept between packets; a failure is remembered so that learn
    // does not try again with each packet.
    if (!decoder_ && !open_decoder()) {
        no_decoder_ = true;
        return;
    }
    // Not reference-counted: the decoder copies it.
    packet_->data = const_cast<uint8_t*>(packet.data());
    packet_->size = static_cast<int>(packet.size());
    const int sent = ffmpeg::api().avcodec_send_packet(decoder_.get(), packet_.get());
    // Also resets the data pointer, so packet_ does not keep pointing at the caller's bytes after
    // this call.
    ffmpeg::api().av_packet_unref(packet_.get());
    // A packet it cannot read (a broken one) is no reason to stop: the next
    // one may do.
    if (sent < 0) return;
    if (ffmpeg::api().avcodec_receive_frame(decoder_.get(), frame_.get()) < 0) return;
    const AVFrame& f = *frame_;
    if (f.sample_rate > 0 && f.ch_layout.nb_channels > 0) {
        if (params_->sample_rate <= 0) params_->sample_rate = f.sample_rate;
        if (params_->ch_layout.nb_channels <= 0) {
            ffmpeg::api().av_channel_layout_uninit(&params_->ch_layout);
            ffmpeg::api().av_channel_layout_copy(&params_->ch_layout, &f.ch_layout);
        }
        // Converts samples to time base units, rounding down: 1024 samples at 48000 Hz in a base
        // of 1/90000 give 1920. A length a packet stated earlier is kept.
        if (frame_duration_ == 0 && f.nb_samples > 0 && time_base_.num > 0 && time_base_.den > 0)
            frame_duration_ =
                int64_t(f.nb_samples) * time_base_.den / (int64_t(f.sample_rate) * time_base_.num);
    }
    ffmpeg::api().av_frame_unref(frame_.get());
    // Done with it once complete: it need not outlive the learning.
    if (complete()) decoder_.reset();
}

}  // namespace orvane::audio::timeshift
