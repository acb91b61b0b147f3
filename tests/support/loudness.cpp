/*
 * Measures loudness by running ffmpeg's ebur128 filter and parsing the log it writes to standard
 * error. The three measuring functions differ only in the input arguments and share one runner,
 * which collects the per-frame lines as points and takes the totals from the closing summary. The
 * trace's own methods then look up or average those points. The file also builds a noise graph of
 * known loudness to use as input.
 */
#include "tests/support/loudness.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.hpp"

namespace orvane::testing {
namespace {

std::string number(double v) {
    std::ostringstream out;
    // Fixed notation keeps exponents out of ffmpeg arguments: 0.00001 becomes "0.000010".
    out.precision(6);
    out << std::fixed << v;
    return out.str();
}

// The value after `key` in `line` ("M:" -> -18.2), or nothing.
std::optional<double> value_after(const std::string& line, const std::string& key) {
    auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    double v = 0;
    if (std::sscanf(line.c_str() + at + key.size(), " %lf", &v) != 1) return std::nullopt;
    return v;
}

LoudnessTrace run_meter(std::vector<std::string> argv) {
    auto r = run_process(argv, {.timeout = std::chrono::milliseconds(120000)});
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg ebur128 failed: " + r.err);
    LoudnessTrace trace;
    bool summary = false;
    for (const std::string& line : lines_of(r.err)) {
        if (line.find("Summary:") != std::string::npos) summary = true;
        // Frame lines carry a running "I:" value as well, so the totals are read only after the
        // summary heading has been seen.
        if (!summary) {
            auto t = value_after(line, "t:");
            auto m = value_after(line, "M:");
            auto s = value_after(line, "S:");
            // A line lacking one of the three values is not a frame line and is dropped.
            if (t && m && s) trace.points.push_back({*t, *m, *s});
            continue;
        }
        if (auto i = value_after(line, "I:")) trace.integrated = *i;
        if (auto p = value_after(line, "Peak:")) trace.true_peak_dbfs = *p;
    }
    // Without a summary the totals would still be their initial 0, which looks like a real, very
    // loud reading.
    if (!summary) throw std::runtime_error("ffmpeg ebur128 gave no summary: " + r.err);
    return trace;
}

}  // namespace

std::optional<double> LoudnessTrace::short_term_at(double t) const {
    // Points are in time order, so the first one at or after t is the nearest: with points every
    // 0.1 s, 2.95 gives the one at 3.0.
    for (const Point& p : points)
        if (p.t >= t) return p.short_term;
    return std::nullopt;
}

std::optional<double> LoudnessTrace::momentary_mean(double from, double to) const {
    double sum = 0;
    size_t n = 0;
    for (const Point& p : points) {
        if (p.t < from || p.t > to) continue;
        // Decibels are turned into energy before averaging. For -20 and -10 that is (0.01 + 0.1) /
        // 2 = 0.055, or -12.6, where averaging the decibels would give -15.
        sum += std::pow(10.0, p.momentary / 10.0);
        ++n;
    }
    if (n == 0) return std::nullopt;
    return 10.0 * std::log10(sum / static_cast<double>(n));
}

LoudnessTrace measure_raw_f32(const std::filesystem::path& raw, unsigned rate, unsigned channels,
                              double from, double seconds) {
    // Raw samples have no header, so format, rate and channels must stand before -i. The start and
    // length there limit what is read from the input.
    return run_meter({"ffmpeg",
                      "-nostdin",
                      "-hide_banner",
                      "-nostats",
                      "-f",
                      "f32le",
                      "-ar",
                      std::to_string(rate),
                      "-ac",
                      std::to_string(channels),
                      "-ss",
                      number(from),
                      "-t",
                      number(seconds),
                      "-i",
                      raw.string(),
                      "-af",
                      "ebur128=peak=true:framelog=info",
                      "-f",
                      "null",
                      "-"});
}

LoudnessTrace measure_graph(const std::string& graph, double seconds) {
    // The length limit before -i is what ends the measurement of a graph that would otherwise run
    // forever.
    return run_meter({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-f", "lavfi", "-t",
                      number(seconds), "-i", graph, "-af", "ebur128=peak=true:framelog=info", "-f",
                      "null", "-"});
}

LoudnessTrace measure_url(const std::string& url, double seconds) {
    return run_meter({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-t", number(seconds), "-i",
                      url, "-af", "ebur128=peak=true:framelog=info", "-f", "null", "-"});
}

std::string program_graph(double lufs, unsigned rate) {
    // Pink noise of amplitude 0.5 measures -20.7 LUFS under this swell. The
    // level rides a slow sine (1.5 dB either way over 4 s): enough dynamics
    // for the gain to have to keep still, little enough that a 3 s window
    // sees the same loudness throughout.
    const double scale = std::pow(10.0, (lufs + 20.7) / 20.0);
    // A target of -14.7 is 6 dB above the reference, so the scale is about 2. The fixed seed makes
    // the noise repeatable, and eval=frame has the volume recomputed as t advances; evaluated
    // once, it would not swell.
    return "anoisesrc=color=pink:sample_rate=" + std::to_string(rate) +
           ":seed=7:amplitude=0.5,volume='" + number(scale) +
           "*(1+0.18*sin(2*PI*t/4))':eval=frame,aformat=channel_layouts=stereo";
}

}  // namespace orvane::testing
