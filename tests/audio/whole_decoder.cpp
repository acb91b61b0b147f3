/*
 * Each call to next takes one step from the demuxer and, if that step is a packet, runs it through
 * the current codec. One packet object is reused for all reads. The end reason is copied from the
 * demuxer or built from a codec failure.
 */
#include "tests/audio/whole_decoder.hpp"

namespace orvane::audio::decoder {

Result<std::unique_ptr<Decoder>> Decoder::open(std::unique_ptr<source::ByteSource> source,
                                               std::stop_token stop) {
    std::unique_ptr<Decoder> d(new Decoder());
    ORVANE_TRY_ASSIGN(d->demux_, Demuxer::open(std::move(source), std::move(stop)));
    // The codec is set up from the demuxer's parameters, so the demuxer must be open first.
    ORVANE_TRY_ASSIGN(d->codec_, PacketDecoder::open(d->demux_->codec_parameters()));
    d->packet_.reset(ffmpeg::api().av_packet_alloc());
    if (!d->packet_) return Error("decoder init failed: " + av_error_text(AVERROR(ENOMEM)));
    return d;
}

Decoder::Step Decoder::fail(std::string why) {
    end_reason_ = end::DecodeFailed{std::move(why)};
    return Step::Ended;
}

Decoder::Step Decoder::next(DecodedAudio& out) {
    // Cleared up front so that Skipped and Ended don't leave the previous call's samples in place.
    out.samples.clear();
    switch (demux_->next(*packet_)) {
        case Demuxer::Step::Skipped: return Step::Skipped;
        case Demuxer::Step::Ended: end_reason_ = demux_->end_reason(); return Step::Ended;
        case Demuxer::Step::NewPart: {
            auto codec = PacketDecoder::open(demux_->codec_parameters());
            if (!codec) return fail(codec.error().message);
            // The old codec is replaced only once the new one has opened.
            codec_ = std::move(*codec);
            return Step::Skipped;
        }
        case Demuxer::Step::Packet: break;
    }
    auto step = codec_->decode(*packet_, out);
    // Drops the packet's data before the result is checked, so a failed decode releases it too.
    ffmpeg::api().av_packet_unref(packet_.get());
    if (step == PacketDecoder::Step::Failed) return fail(codec_->failure());
    return step == PacketDecoder::Step::Audio ? Step::Audio : Step::Skipped;
}

}  // namespace orvane::audio::decoder
