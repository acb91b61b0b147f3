#pragma once
// FFmpeg is opened on first use rather than at program start: its libraries
// and their ~130 dependencies cost about 95 ms of CPU to map and relocate,
// which every search-mode run would pay without ever decoding a sample. The
// functions the program calls are looked up once into a table of pointers
// whose types come from FFmpeg's own headers, so the code builds against any
// FFmpeg whose headers it is compiled with, and a missing library, function
// or an older library than the headers is an error, never a crash.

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

#include "core/util/result.hpp"

namespace orvane::audio::ffmpeg {

enum Lib { Util, Resample, Codec, Format, LibCount };

// Every FFmpeg function the program calls, with the library it lives in.
#define ORVANE_FFMPEG_FUNCTIONS(X)            \
    X(Util, avutil_version)                   \
    X(Util, av_dict_set)                      \
    X(Util, av_dict_free)                     \
    X(Util, av_strerror)                      \
    X(Util, av_malloc)                        \
    X(Util, av_free)                          \
    X(Util, av_freep)                         \
    X(Util, av_log_set_level)                 \
    X(Util, av_frame_alloc)                   \
    X(Util, av_frame_free)                    \
    X(Util, av_frame_unref)                   \
    X(Util, av_channel_layout_uninit)         \
    X(Util, av_channel_layout_copy)           \
    X(Util, av_channel_layout_compare)        \
    X(Resample, swresample_version)           \
    X(Resample, swr_init)                     \
    X(Resample, swr_free)                     \
    X(Resample, swr_convert)                  \
    X(Resample, swr_alloc_set_opts2)          \
    X(Codec, avcodec_version)                 \
    X(Codec, av_packet_alloc)                 \
    X(Codec, av_packet_free)                  \
    X(Codec, av_packet_unref)                 \
    X(Codec, av_packet_get_side_data)         \
    X(Codec, av_packet_new_side_data)         \
    X(Codec, av_packet_free_side_data)        \
    X(Codec, avcodec_find_decoder)            \
    X(Codec, avcodec_alloc_context3)          \
    X(Codec, avcodec_free_context)            \
    X(Codec, avcodec_parameters_to_context)   \
    X(Codec, avcodec_open2)                   \
    X(Codec, avcodec_send_packet)             \
    X(Codec, avcodec_receive_frame)           \
    X(Codec, avcodec_flush_buffers)           \
    X(Codec, avcodec_parameters_alloc)        \
    X(Codec, avcodec_parameters_free)         \
    X(Codec, avcodec_parameters_copy)         \
    X(Codec, av_packet_rescale_ts)            \
    X(Format, avformat_version)               \
    X(Format, avformat_alloc_context)         \
    X(Format, avformat_open_input)            \
    X(Format, avformat_close_input)           \
    X(Format, av_read_frame)                  \
    X(Format, av_probe_input_format2)         \
    X(Format, avio_alloc_context)             \
    X(Format, avio_context_free)              \
    X(Format, avformat_alloc_output_context2) \
    X(Format, avformat_free_context)          \
    X(Format, avformat_new_stream)            \
    X(Format, avformat_write_header)          \
    X(Format, av_interleaved_write_frame)     \
    X(Format, av_write_trailer)

struct Api {
#define ORVANE_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
    ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_POINTER)
#undef ORVANE_FFMPEG_POINTER
};

// Opens the four FFmpeg libraries and fills the table (once; later calls
// return the first outcome). Errors name the library or function missing,
// or the version found when it is older than the headers built against.
Result<const Api*> load();

// The table; only after a successful load().
const Api& api();

}  // namespace orvane::audio::ffmpeg
