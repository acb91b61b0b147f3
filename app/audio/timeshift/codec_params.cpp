/*
 * Deep-copies codec parameters through the loaded FFmpeg functions and pairs the copy with a time
 * base in a shared, read-only object.
 */
#include "app/audio/timeshift/codec_params.hpp"

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"

namespace orvane::audio::timeshift {

Result<ParamsHandle> copy_params(const AVCodecParameters& par) {
    ParamsHandle copy(ffmpeg::api().avcodec_parameters_alloc());
    if (!copy) return Error("out of memory for codec parameters");
    // This allocates too, for the extradata, so it can fail; the handle then frees the partial
    // copy.
    if (int err = ffmpeg::api().avcodec_parameters_copy(copy.get(), &par); err < 0)
        return Error("codec parameters: " + decoder::av_error_text(err));
    return copy;
}

Result<std::shared_ptr<const CodecParams>> CodecParams::copy_of(const AVCodecParameters& par,
                                                                AVRational time_base) {
    ORVANE_TRY_ASSIGN(ParamsHandle copy, copy_params(par));
    // std::make_shared cannot reach the private constructor; new inside this member can.
    return std::shared_ptr<const CodecParams>(new CodecParams(std::move(copy), time_base));
}

}  // namespace orvane::audio::timeshift
