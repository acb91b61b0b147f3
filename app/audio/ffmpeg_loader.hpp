#pragma once
// FFmpeg is opened on first use rather than at program start: its libraries
// and their ~130 dependencies take about 90 ms to map and relocate, which
// every search-mode run would pay without ever decoding a sample. The decoder
// calls FFmpeg functions as usual; ffmpeg_loader.cpp defines them as thin
// forwarders to the real functions, looked up once with dlopen/dlsym.

#include "core/util/result.hpp"

namespace orvane::audio::ffmpeg {

// Opens the four FFmpeg libraries (once; later calls return the first
// outcome). Every FFmpeg call must come after a successful load.
Result<void> load();

}  // namespace orvane::audio::ffmpeg
