#include "app/audio/timeshift/codec_params.hpp"

#include "app/audio/decode/decoder.hpp"

namespace orvane::audio::timeshift {

Result<std::shared_ptr<const CodecParams>> CodecParams::copy_of(const AVCodecParameters& par,
                                                                AVRational time_base) {
    AVCodecParameters* copy = ffmpeg::api().avcodec_parameters_alloc();
    if (copy == nullptr) return Error("out of memory for codec parameters");
    if (int err = ffmpeg::api().avcodec_parameters_copy(copy, &par); err < 0) {
        ffmpeg::api().avcodec_parameters_free(&copy);
        return Error("codec parameters: " + decoder::av_error_text(err));
    }
    return std::shared_ptr<const CodecParams>(new CodecParams(copy, time_base));
}

CodecParams::~CodecParams() { ffmpeg::api().avcodec_parameters_free(&par_); }

}  // namespace orvane::audio::timeshift
