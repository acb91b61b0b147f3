#pragma once
// A station whose sound says where in it a listener is: one tone per song,
// cut by short silences in a pattern that never repeats, so a stretch of a
// recording can be placed in the source to within a few milliseconds
// whatever the engine did before it (paused, sought, played a song again).

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane::audio::test {

struct ToneSong {
    std::string title;  // the stream title, "Artist - Title"
    double freq = 440.0;
    double seconds = 6.0;  // a whole number of 24 ms frames
};

// The station: 48 kHz stereo MP3 at 128 kb/s without a Xing frame or ID3
// tag, so every frame is 384 bytes and byte b of the body is at b / 16 ms.
struct TimecodeStation {
    std::string mp3;
    std::vector<std::pair<size_t, std::string>> title_starts;  // for ServedStream
    std::vector<double> song_starts_ms;
    std::vector<double> envelope;  // of the source: kEnvelopeMs windows, 1 ms apart
    double length_ms = 0;
};

inline constexpr size_t kStationBytesPerSecond = 16000;
inline constexpr double kEnvelopeMs = 5.0;

TimecodeStation make_timecode_station(const std::filesystem::path& dir,
                                      const std::vector<ToneSong>& songs);

// Where a stretch of recorded sound (one channel at 48 kHz) was in the
// source: the source time of its first sample, and how well it matched
// (1: the same envelope). Searched over `from_ms`..`to_ms` of the source
// (all of it by default).
struct Placed {
    double source_ms = -1;
    double score = 0;
};
Placed place(std::span<const float> stretch, const TimecodeStation& station, double from_ms = 0,
             double to_ms = 1e12);

// The recording's sound over time in kEnvelopeMs windows (RMS).
std::vector<double> envelope_of(std::span<const float> mono);

}  // namespace orvane::audio::test
