/*
 * Builds a test station out of tones cut by short silences, and finds where a recorded stretch
 * lies in it. The cuts depend only on the time since the station's start, so their loudness
 * pattern marks a position. make_timecode_station keeps that pattern as an envelope taken before
 * the MP3 encoding, one value per millisecond; place reduces a recording to the same kind of
 * windows and slides it along that envelope for the best correlation.
 */
#include "tests/audio/timecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "tests/support/process.hpp"

namespace orvane::audio::test {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
// 48000 * 5 / 1000 = 240 samples.
constexpr size_t kWindow = static_cast<size_t>(kRate * kEnvelopeMs / 1000.0);
// Every 50 ms a coin decides whether the slot begins with 15 ms of silence.
constexpr double kSlotS = 0.05;
// Three envelope windows long, so at least two whole windows fall inside a gap however the
// recording is aligned to it.
constexpr double kGapS = 0.015;

// Mixes the slot number into one bit with no stored state, so a slot gets the same answer on every
// run.
bool gap_in_slot(uint64_t slot) {
    uint64_t x = slot * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return (x & 1) != 0;
}

// Zero mean, unit length (nothing when flat).
std::vector<double> normalized(std::span<const double> v) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(std::max<size_t>(v.size(), 1));
    std::vector<double> out(v.size());
    double norm = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        out[i] = v[i] - mean;
        norm += out[i] * out[i];
    }
    norm = std::sqrt(norm);
    if (norm > 0)
        for (double& x : out) x /= norm;
    return out;
}

}  // namespace

// Samples after the last whole window are dropped.
std::vector<double> envelope_of(std::span<const float> mono) {
    std::vector<double> env;
    for (size_t at = 0; at + kWindow <= mono.size(); at += kWindow) {
        double sum = 0;
        for (size_t i = at; i < at + kWindow; ++i) sum += double(mono[i]) * mono[i];
        env.push_back(std::sqrt(sum / kWindow));
    }
    return env;
}

TimecodeStation make_timecode_station(const std::filesystem::path& dir,
                                      const std::vector<ToneSong>& songs) {
    TimecodeStation st;
    std::vector<float> mono;
    for (const ToneSong& song : songs) {
        const double start_s = double(mono.size()) / kRate;
        st.song_starts_ms.push_back(start_s * 1000.0);
        st.title_starts.emplace_back(
            static_cast<size_t>(std::llround(start_s * kStationBytesPerSecond)), song.title);
        const size_t frames = static_cast<size_t>(std::llround(song.seconds * kRate));
        for (size_t i = 0; i < frames; ++i) {
            const double t = start_s + double(i) / kRate;
            const auto slot = static_cast<uint64_t>(t / kSlotS);
            // The slot counts from the station's start while the phase restarts with each song, so
            // the pattern runs on across songs. At t = 6.01 s the slot is 120 and t is 10 ms into
            // it: silent if that slot has a gap.
            const bool gap = gap_in_slot(slot) && t - double(slot) * kSlotS < kGapS;
            const double phase = 2.0 * std::numbers::pi * song.freq * double(i) / kRate;
            mono.push_back(gap ? 0.0f : static_cast<float>(0.5 * std::sin(phase)));
        }
    }
    st.length_ms = 1000.0 * double(mono.size()) / kRate;
    // Windows of kEnvelopeMs every millisecond: stretches are placed to
    // the millisecond.
    const size_t hop = static_cast<size_t>(kRate / 1000.0);
    // A running sum of squares: the first value comes at i = 239, the next at i = 287. Rounding in
    // the subtractions can leave it just below zero, hence the clamp before the root.
    double sum = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        sum += double(mono[i]) * mono[i];
        if (i >= kWindow) sum -= double(mono[i - kWindow]) * mono[i - kWindow];
        if (i + 1 >= kWindow && (i + 1 - kWindow) % hop == 0)
            st.envelope.push_back(std::sqrt(std::max(0.0, sum) / kWindow));
    }

    std::vector<float> stereo;
    stereo.reserve(mono.size() * 2);
    for (float x : mono) stereo.insert(stereo.end(), {x, x});
    const auto raw = dir / "timecode.f32";
    const auto out = dir / "timecode.mp3";
    {
        std::ofstream f(raw, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(stereo.data()),
                static_cast<std::streamsize>(stereo.size() * sizeof(float)));
    }
    // Constant bitrate with no Xing frame or ID3 tag keeps the byte offsets in title_starts true:
    // a song at 6 s starts at byte 96000.
    auto r = testing::run_process(
        {"ffmpeg", "-hide_banner", "-loglevel",   "error",     "-y",
         "-f",     "f32le",        "-ar",         "48000",     "-ac",
         "2",      "-i",           raw.string(),  "-c:a",      "libmp3lame",
         "-b:a",   "128k",         "-write_xing", "0",         "-id3v2_version",
         "0",      "-f",           "mp3",         out.string()},
        {.timeout = 60s});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::ifstream f(out, std::ios::binary);
    st.mp3.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return st;
}

Placed place(std::span<const float> stretch, const TimecodeStation& station, double from_ms,
             double to_ms) {
    const auto rec = normalized(envelope_of(stretch));
    const auto& ref = station.envelope;  // one value per millisecond
    const size_t step = static_cast<size_t>(kEnvelopeMs);
    const size_t span = rec.size() * step;
    if (rec.empty() || ref.size() < span) return {};
    const size_t first = static_cast<size_t>(std::max(0.0, from_ms));
    // The last lag at which the whole stretch still fits in the envelope.
    const size_t last = std::min(ref.size() - span, static_cast<size_t>(std::max(0.0, to_ms)));
    Placed best;
    std::vector<double> part(rec.size());
    for (size_t lag = first; lag <= last; ++lag) {
        for (size_t i = 0; i < rec.size(); ++i) part[i] = ref[lag + i * step];
        const auto norm = normalized(part);
        double score = 0;
        for (size_t i = 0; i < rec.size(); ++i) score += rec[i] * norm[i];
        // Strictly greater, so the earliest of equal matches wins and a silent stretch keeps
        // source_ms at -1.
        if (score > best.score) best = {double(lag), score};
    }
    return best;
}

}  // namespace orvane::audio::test
