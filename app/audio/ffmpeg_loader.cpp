/*
 * Defines the FFmpeg functions the program calls as forwarders to the real ones, which are found
 * in shared libraries opened at run time. A missing FFmpeg is therefore an error from `load` and
 * not a program that cannot start. `load` must succeed before any forwarder is called. The opened
 * libraries are shared by all forwarders, and each forwarder looks up its function on its first
 * call and keeps the pointer for later ones.
 */
#include "app/audio/ffmpeg_loader.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <string>

#include "core/util/shared_library.hpp"

namespace orvane::audio::ffmpeg {
namespace {

// The values index both the soname table and the handles, and give the order of opening. Libraries
// come after the ones they depend on: avutil first, since the other three need it, and avformat
// last, since it needs avcodec.
enum Lib { Util, Resample, Codec, Format, LibCount };

// Joins adjacent literals into one name: "avutil" with major N gives "libavutil.so.N". The major
// comes from the headers compiled against, because the struct layouts and signatures used here
// hold only for a library of the same major version.
#define ORVANE_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
// Entries must stand in the order of Lib. A library added to the enum without an entry here would
// leave a null name at the end of the table.
constexpr const char* kSonames[LibCount] = {
    ORVANE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    ORVANE_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    ORVANE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ORVANE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
#undef ORVANE_SONAME

// The result of the one attempt to open the libraries. It has no destructor that closes them,
// because the function pointers kept by the forwarders are valid only while the libraries stay
// loaded.
struct Loaded {
    // Null for a library that failed to open and for those after it.
    void* handles[LibCount] = {};
    std::string error;  // empty when all four opened
};

// Opens the libraries on the first call and returns the same result from then on. The language
// runs a local static's initializer once, so threads that arrive together wait for one attempt. A
// failure is kept as well: installing the library later has no effect until the program restarts.
const Loaded& loaded() {
    static const Loaded libs = [] {
        Loaded l;
        for (int i = 0; i < LibCount; ++i) {
            auto handle = shared_library::open(kSonames[i]);
            if (!handle) {
                // The first failure ends the loop, so the error tells of one library even if
                // several are missing. If avcodec fails, the handles of avutil and swresample are
                // set, while those of avcodec and avformat stay null.
                l.error = handle.error().message;
                break;
            }
            l.handles[i] = *handle;
        }
        return l;
    }();
    return libs;
}

// The real function `name` of `lib`; reached only after a successful load().
void* lookup(Lib lib, const char* name) {
    // Called from the initializer of a static in each forwarder, so the search by name happens
    // once per function and not on each call. The stored error is not looked at here: after a
    // failed load the handle passed on may be null, which is why callers must check `load` first.
    return shared_library::required_symbol(loaded().handles[lib], kSonames[lib], name);
}

}  // namespace

// May be called repeatedly: only the first call, here or through a lookup, does the opening, and
// later ones just report its outcome. Success means that the libraries opened, not that each
// function was found, since symbols are looked up only when first used.
Result<void> load() {
    const Loaded& l = loaded();
    if (!l.error.empty()) return Error(l.error);
    return {};
}

}  // namespace orvane::audio::ffmpeg

using orvane::audio::ffmpeg::lookup;

// One forwarder per FFmpeg function the program calls. The signatures come
// from the FFmpeg headers; a mismatch is a compile error.
#define FORWARD(LIB, RET, NAME, PARAMS, ARGS)                                        \
    extern "C" RET NAME PARAMS {                                                     \
        static const auto real = reinterpret_cast<decltype(&::NAME)>(lookup(LIB, #NAME)); \
        return real ARGS;                                                            \
    }

using orvane::audio::ffmpeg::Util;
using orvane::audio::ffmpeg::Resample;
using orvane::audio::ffmpeg::Codec;
using orvane::audio::ffmpeg::Format;

// libavutil
FORWARD(Util, int, av_dict_set, (AVDictionary** pm, const char* key, const char* value, int flags),
        (pm, key, value, flags))
FORWARD(Util, void, av_dict_free, (AVDictionary** m), (m))
FORWARD(Util, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size))
FORWARD(Util, void*, av_malloc, (size_t size), (size))
FORWARD(Util, void, av_free, (void* ptr), (ptr))
FORWARD(Util, void, av_freep, (void* ptr), (ptr))
FORWARD(Util, void, av_log_set_level, (int level), (level))
FORWARD(Util, AVFrame*, av_frame_alloc, (void), ())
FORWARD(Util, void, av_frame_free, (AVFrame** frame), (frame))
FORWARD(Util, void, av_frame_unref, (AVFrame* frame), (frame))
FORWARD(Util, void, av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout))
FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
FORWARD(Util, int, av_channel_layout_compare, (const AVChannelLayout* chl, const AVChannelLayout* chl1),
        (chl, chl1))

// libswresample
FORWARD(Resample, int, swr_init, (struct SwrContext* s), (s))
FORWARD(Resample, void, swr_free, (struct SwrContext** s), (s))
FORWARD(Resample, int, swr_convert,
        (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
        (s, out, out_count, in, in_count))
FORWARD(Resample, int, swr_alloc_set_opts2,
        (struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
         int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
         int in_sample_rate, int log_offset, void* log_ctx),
        (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
         log_offset, log_ctx))

// libavcodec
FORWARD(Codec, AVPacket*, av_packet_alloc, (void), ())
FORWARD(Codec, void, av_packet_free, (AVPacket** pkt), (pkt))
FORWARD(Codec, void, av_packet_unref, (AVPacket* pkt), (pkt))
FORWARD(Codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
FORWARD(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
FORWARD(Codec, void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
FORWARD(Codec, int, avcodec_parameters_to_context, (AVCodecContext* codec, const AVCodecParameters* par),
        (codec, par))
FORWARD(Codec, int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options),
        (avctx, codec, options))
FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt))
FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame))

// libavformat
FORWARD(Format, AVFormatContext*, avformat_alloc_context, (void), ())
FORWARD(Format, int, avformat_open_input,
        (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
        (ps, url, fmt, options))
FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options))
FORWARD(Format, void, avformat_close_input, (AVFormatContext** s), (s))
FORWARD(Format, int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
FORWARD(Format, const AVInputFormat*, av_probe_input_format2,
        (const AVProbeData* pd, int is_opened, int* score_max), (pd, is_opened, score_max))
FORWARD(Format, AVIOContext*, avio_alloc_context,
        (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
         int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
         int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
         int64_t (*seek)(void* opaque, int64_t offset, int whence)),
        (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
FORWARD(Format, void, avio_context_free, (AVIOContext** s), (s))

#undef FORWARD
