/*
 * Makes test tones and measures recorded samples, to tell which tone plays, how loudly and where
 * it breaks off. The measurements treat their input as one channel, so interleaved audio goes
 * through channel() first. Frequency questions rest on a Goertzel filter over Hann-windowed
 * samples, level questions on RMS. The profile functions cut the samples into equal windows that
 * don't overlap, and the silence and overlap figures are counted from those, so their resolution
 * is one window.
 */
#include "tests/support/tone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "tests/support/process.hpp"

namespace orvane::testing::tone {

// `output` goes last because ffmpeg applies options to the file named after them; it has to name
// the destination too.
std::vector<std::string> sine_command(double freq, unsigned rate, double seconds, bool stereo,
                                      const std::vector<std::string>& output) {
    std::ostringstream src;
    src << "sine=frequency=" << freq << ":sample_rate=" << rate << ":duration=" << seconds;
    std::vector<std::string> argv = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", src.str(),
        // sine's peak is 1/8: make it 0.5, in every channel
        "-af", stereo ? "volume=4,pan=stereo|c0=c0|c1=c0" : "volume=4"};
    argv.insert(argv.end(), output.begin(), output.end());
    return argv;
}

namespace {

// At least one frame, so that the profile loops advance; 10 ms at 44100 Hz is 441 frames.
size_t window_frames(double rate, double window_ms) {
    return std::max<size_t>(1, static_cast<size_t>(rate * window_ms / 1000.0));
}

}  // namespace

// A channel number out of range, or a count of zero, gives an empty result rather than an error.
std::vector<float> channel(std::span<const float> interleaved, size_t channels, size_t which) {
    std::vector<float> out;
    if (channels == 0 || which >= channels) return out;
    out.reserve(interleaved.size() / channels);
    for (size_t i = which; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
    return out;
}

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double peak(std::span<const float> samples) {
    double p = 0.0;
    for (float s : samples) p = std::max(p, std::fabs(static_cast<double>(s)));
    return p;
}

namespace {

// Samples times a Hann window (coherent gain 0.5), which keeps a strong tone
// from leaking into the frequencies around it.
std::vector<double> hann_windowed(std::span<const float> samples) {
    // n must be at least 2, since the window divides by n - 1; both callers return early on
    // shorter input.
    const size_t n = samples.size();
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] =
            samples[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                               static_cast<double>(n - 1)));
    return out;
}

// Goertzel over windowed samples: the amplitude of the sine at `freq`.
double goertzel(const std::vector<double>& windowed, double rate, double freq) {
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * freq / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double x : windowed) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can leave a tiny negative power, hence the max. Under this window a sine of
    // amplitude A gives a magnitude of about A * n / 4: 0.5 over 1000 samples gives 125, and 2 *
    // 125 / 500 is 0.5 again.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / (0.5 * static_cast<double>(windowed.size()));
}

}  // namespace

double amplitude(std::span<const float> samples, double rate, double freq) {
    if (samples.size() < 2) return 0.0;
    return goertzel(hann_windowed(samples), rate, freq);
}

// The samples are windowed once and reused for each trial frequency. Scanning from 400, a 441.3 Hz
// tone is narrowed to 440, then 441, then 441.25. The finer scans aren't held to the limits, so
// the result can lie up to 7.5 Hz outside `lo` and `hi`.
double dominant_frequency(std::span<const float> samples, double rate, double lo, double hi) {
    if (samples.size() < 2) return 0.0;
    const auto windowed = hann_windowed(samples);
    // Coarse scan, then finer scans around the best frequency.
    double best = lo, best_amp = -1.0;
    for (double f = lo; f <= hi; f += 5.0) {
        double a = goertzel(windowed, rate, f);
        if (a > best_amp) best_amp = a, best = f;
    }
    for (double step : {1.0, 0.25}) {
        const double centre = best;
        for (double f = centre - 6 * step; f <= centre + 6 * step; f += step) {
            double a = goertzel(windowed, rate, f);
            if (a > best_amp) best_amp = a, best = f;
        }
    }
    return best;
}

std::vector<float> sine(double freq, double rate, size_t frames, double amp, size_t channels) {
    std::vector<float> out;
    out.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(
            amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
        out.insert(out.end(), channels, v);
    }
    return out;
}

// Whole windows only: samples left over after the last full one are ignored.
std::vector<double> tone_profile(std::span<const float> samples, double rate, double freq,
                                 double window_ms) {
    std::vector<double> out;
    const size_t w = window_frames(rate, window_ms);
    for (size_t at = 0; at + w <= samples.size(); at += w)
        out.push_back(amplitude(samples.subspan(at, w), rate, freq));
    return out;
}

std::vector<double> level_profile(std::span<const float> samples, double rate, double window_ms) {
    std::vector<double> out;
    const size_t w = window_frames(rate, window_ms);
    for (size_t at = 0; at + w <= samples.size(); at += w)
        out.push_back(rms(samples.subspan(at, w)));
    return out;
}

// Counts whole quiet windows, so with 10 ms windows a 25 ms gap between loud parts may measure as
// 10 or 20 ms, depending on where it falls.
double longest_silence_ms(std::span<const float> samples, double rate, double threshold,
                          double window_ms) {
    size_t run = 0, longest = 0;
    for (double level : level_profile(samples, rate, window_ms)) {
        run = level < threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) * window_ms;
}

std::vector<Silence> silences(std::span<const float> samples, double rate, double min_ms,
                              double threshold, double window_ms) {
    std::vector<Silence> out;
    const auto levels = level_profile(samples, rate, window_ms);
    size_t run = 0;
    // Goes one step past the last level so that a silence reaching the end is closed too. With 10
    // ms windows, quiet levels 3 to 5 are closed at i = 6, giving a start of 30 and a length of
    // 30.
    for (size_t i = 0; i <= levels.size(); ++i) {
        if (i < levels.size() && levels[i] < threshold) {
            ++run;
            continue;
        }
        const double length = static_cast<double>(run) * window_ms;
        // Without the test on `run`, a `min_ms` of 0 would report an empty silence at each loud
        // window.
        if (run > 0 && length >= min_ms)
            out.push_back({static_cast<double>(i - run) * window_ms, length});
        run = 0;
    }
    return out;
}

// Adds up the windows in which both tones reach `min_amp`; they need not be adjacent.
double overlap_ms(std::span<const float> samples, double rate, double freq_a, double freq_b,
                  double min_amp, double window_ms) {
    auto a = tone_profile(samples, rate, freq_a, window_ms);
    auto b = tone_profile(samples, rate, freq_b, window_ms);
    size_t both = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] >= min_amp && b[i] >= min_amp) ++both;
    return static_cast<double>(both) * window_ms;
}

// Returns the input's size when no sample exceeds the threshold.
size_t first_above(std::span<const float> samples, double threshold) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) return i;
    return samples.size();
}

std::vector<float> decode_first_channel(const std::filesystem::path& path) {
    using namespace std::chrono_literals;
    auto r = run_process({"ffmpeg", "-v", "error", "-i", path.string(), "-af", "pan=mono|c0=c0",
                          "-ar", "48000", "-f", "f32le", "-"},
                         {.timeout = 60s});
    // EXPECT records the failure and goes on, so a failed decode still returns whatever samples
    // were printed, perhaps none.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The division drops a partial sample at the end, and the copy below takes only the whole
    // ones.
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace orvane::testing::tone
