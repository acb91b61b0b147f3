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

class CodecParams {
public:
    // A copy of `par`; FFmpeg must be loaded. An error when out of memory.
    static Result<std::shared_ptr<const CodecParams>> copy_of(const AVCodecParameters& par,
                                                              AVRational time_base);
    ~CodecParams();
    CodecParams(const CodecParams&) = delete;
    CodecParams& operator=(const CodecParams&) = delete;

    const AVCodecParameters& get() const { return *par_; }
    AVRational time_base() const { return time_base_; }

private:
    CodecParams(AVCodecParameters* par, AVRational time_base) : par_(par), time_base_(time_base) {}
    AVCodecParameters* par_;
    AVRational time_base_;
};
using SharedCodecParams = std::shared_ptr<const CodecParams>;

}  // namespace orvane::audio::timeshift
