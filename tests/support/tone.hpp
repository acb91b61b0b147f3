#pragma once
// Level and pitch analysis of recorded float samples, for tests that check
// what was actually played: which tone, how loud, where it was silent, and
// how long two tones sounded together.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orvane::testing::tone {

// The ffmpeg command that makes `seconds` of a `freq` Hz sine at `rate`,
// peak 0.5 in every channel (two, or one when not `stereo`), encoded with
// `output` (the encoder's options and the file, or a muxer's pattern).
std::vector<std::string> sine_command(double freq, unsigned rate, double seconds, bool stereo,
                                      const std::vector<std::string>& output);

// The first channel of a media file as ffmpeg decodes it, at 48 kHz (a
// test failure, and nothing, when ffmpeg fails).
std::vector<float> decode_first_channel(const std::filesystem::path& path);

// One channel of interleaved samples.
std::vector<float> channel(std::span<const float> interleaved, size_t channels, size_t which = 0);

// Root mean square level.
double rms(std::span<const float> samples);

// Peak absolute sample value.
double peak(std::span<const float> samples);

// Amplitude of the sine at `freq` in the samples (Goertzel, Hann window):
// about 0.5 for a sine of peak 0.5 whose frequency matches.
double amplitude(std::span<const float> samples, double rate, double freq);

// The frequency with the largest amplitude between `lo` and `hi` Hz, found
// to within about 1 Hz.
double dominant_frequency(std::span<const float> samples, double rate, double lo = 40.0,
                          double hi = 4000.0);

// A sine (for feeding pieces under test).
std::vector<float> sine(double freq, double rate, size_t frames, double amp = 0.5,
                        size_t channels = 1);

// Level of a tone over time: the amplitude at `freq` in consecutive windows
// of `window_ms` milliseconds.
std::vector<double> tone_profile(std::span<const float> samples, double rate, double freq,
                                 double window_ms = 20.0);

// RMS level in consecutive windows of `window_ms` milliseconds.
std::vector<double> level_profile(std::span<const float> samples, double rate,
                                  double window_ms = 10.0);

// The longest run, in milliseconds, of consecutive windows of `window_ms`
// whose RMS stays below `threshold`.
double longest_silence_ms(std::span<const float> samples, double rate, double threshold = 0.01,
                          double window_ms = 10.0);

// Every run of consecutive windows below `threshold` lasting at least
// `min_ms`: where it starts and how long it lasts, in milliseconds.
struct Silence {
    double at_ms = 0;
    double length_ms = 0;
};
std::vector<Silence> silences(std::span<const float> samples, double rate, double min_ms,
                              double threshold = 0.01, double window_ms = 10.0);

// How long, in milliseconds, both tones are present together, each with an
// amplitude of at least `min_amp` (counted in windows of `window_ms`).
double overlap_ms(std::span<const float> samples, double rate, double freq_a, double freq_b,
                  double min_amp, double window_ms = 20.0);

// Index of the first sample whose absolute value exceeds `threshold`, or the
// size of `samples` when none does.
size_t first_above(std::span<const float> samples, double threshold);

}  // namespace orvane::testing::tone
