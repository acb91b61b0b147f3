#pragma once
// The codec parameters of one part of a stream as its demuxer stated them,
// with the time base of its packets' timestamps: what a decoder is opened
// with, and what a kept song's file is written with. A part begins at each
// connection and at each HLS discontinuity. Immutable once made, so parts
// are shared between the threads that receive, decode and keep a stream.

#include <memory>

#include "app/audio/decode/ffmpeg_loader.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::timeshift {

struct ParamsFreer {
    void operator()(AVCodecParameters* p) const { ffmpeg::api().avcodec_parameters_free(&p); }
};
using ParamsHandle = std::unique_ptr<AVCodecParameters, ParamsFreer>;

// A copy of `par`; FFmpeg must be loaded. An error when out of memory.
Result<ParamsHandle> copy_params(const AVCodecParameters& par);

class CodecParams {
public:
    // A copy of `par`; FFmpeg must be loaded. An error when out of memory.
    static Result<std::shared_ptr<const CodecParams>> copy_of(const AVCodecParameters& par,
                                                              AVRational time_base);
    const AVCodecParameters& get() const { return *par_; }
    AVRational time_base() const { return time_base_; }

private:
    CodecParams(ParamsHandle par, AVRational time_base)
        : par_(std::move(par)), time_base_(time_base) {}
    ParamsHandle par_;
    AVRational time_base_;
};
using SharedCodecParams = std::shared_ptr<const CodecParams>;

}  // namespace orvane::audio::timeshift
