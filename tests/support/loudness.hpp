#pragma once
// An independent loudness meter for tests and benchmarks: ffmpeg's ebur128
// filter over a recording of raw float samples or over an ffmpeg source
// graph, read back from its log.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct LoudnessTrace {
    // One entry every 100 ms: the time (s, from the start of what was
    // measured), the momentary (400 ms) and short-term (3 s) loudness.
    struct Point {
        double t = 0, momentary = 0, short_term = 0;
    };
    std::vector<Point> points;
    double integrated = 0;      // LUFS, gated
    double true_peak_dbfs = 0;  // the highest of the channels

    // The short-term loudness at time `t` (the nearest point at or after
    // it), or nothing past the end.
    std::optional<double> short_term_at(double t) const;
    // The mean momentary energy between `from` and `to`, in LUFS.
    std::optional<double> momentary_mean(double from, double to) const;
};

// Measures `seconds` of a raw 32-bit float recording from `from` seconds
// in. Throws std::runtime_error when ffmpeg fails.
LoudnessTrace measure_raw_f32(const std::filesystem::path& raw, unsigned rate, unsigned channels,
                              double from, double seconds);
// Measures `seconds` of a stream as ffmpeg decodes it.
LoudnessTrace measure_url(const std::string& url, double seconds);
// Measures the first `seconds` of an ffmpeg lavfi source graph.
LoudnessTrace measure_graph(const std::string& graph, double seconds);

// Program-like material for leveling: pink noise whose level swells and
// falls by about 1.5 dB over each 4 s, stereo at `rate`, at about `lufs`
// (within half a LU; up to -12 LUFS without clipping).
std::string program_graph(double lufs, unsigned rate = 44100);

}  // namespace orvane::testing
