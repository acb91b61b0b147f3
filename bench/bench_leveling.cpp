// The CPU cost of station leveling, per second of 44.1 kHz stereo audio, as
// a share of one core: libebur128's momentary measurement, the gain ramp,
// the true-peak limiter (on quiet program, where it only delays, and on hot
// program, where it limits every peak), the whole per-stream stage, and for
// comparison libebur128's own true-peak measurement. Target for the whole
// stage: at most 0.15 % of one core.
//
//   bench_leveling [seconds of audio per figure, default 120]
#include <ebur128.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "core/audio/leveler.hpp"
#include "core/audio/limiter.hpp"
#include "core/audio/loudness_meter.hpp"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr size_t kBlockFrames = 1152;  // an MP3 frame, as the decoder hands them over

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ten seconds of pink-ish noise with a slow swell, at peak level `peak`.
std::vector<float> program(float peak) {
    std::mt19937 rng(3);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> out(kRate * 10 * kChannels);
    float a = 0, b = 0;
    float max = 0;
    for (size_t f = 0; f < out.size() / kChannels; ++f) {
        float w = white(rng);
        a = 0.99f * a + 0.1f * w;
        b = 0.6f * b + 0.4f * w;
        float swell = 0.6f + 0.4f * static_cast<float>(std::sin(static_cast<double>(f) / kRate));
        out[f * 2] = out[f * 2 + 1] = (a + b) * swell;
        max = std::max(max, std::abs(out[f * 2]));
    }
    for (float& s : out) s *= peak / max;
    return out;
}

// Share of one core `work` takes per second of audio, fed block by block
// for `seconds` of audio (a fresh copy of the input each lap).
double share(double seconds, const std::vector<float>& input,
             const std::function<void(std::span<float>)>& work) {
    std::vector<float> buf = input;
    const size_t block = kBlockFrames * kChannels;
    double fed = 0, spent = 0;
    while (fed < seconds) {
        buf = input;
        double start = thread_cpu_seconds();
        for (size_t i = 0; i + block <= buf.size(); i += block)
            work(std::span<float>(buf).subspan(i, block));
        spent += thread_cpu_seconds() - start;
        fed += static_cast<double>(input.size() / kChannels) / kRate;
    }
    return 100.0 * spent / fed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane::audio;
    double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
    if (!(seconds > 0)) seconds = 120.0;
    const auto quiet = program(0.3f);  // peaks at -10 dBFS
    const auto hot = program(2.0f);    // peaks 6 dB over full scale

    auto meter = LoudnessMeter::make(kChannels, kRate);
    if (!meter) return 1;
    size_t until_step = kRate / 10;
    double momentary_sum = 0;
    double meter_cost = share(seconds, quiet, [&](std::span<float> b) {
        meter->add(b);
        size_t frames = b.size() / kChannels;
        if (frames >= until_step) {
            momentary_sum += meter->momentary();
            until_step += kRate / 10;
        }
        until_step -= frames;
    });

    TruePeakLimiter quiet_limiter(kChannels, kRate);
    double limiter_quiet =
        share(seconds, quiet, [&](std::span<float> b) { quiet_limiter.process(b); });
    TruePeakLimiter hot_limiter(kChannels, kRate);
    double limiter_hot = share(seconds, hot, [&](std::span<float> b) { hot_limiter.process(b); });

    auto leveler = Leveler::make(kChannels, kRate, -18.0, -20.0);
    if (!leveler) return 1;
    double whole = share(seconds, quiet, [&](std::span<float> b) { leveler->process(b); });

    ebur128_state* tp = ebur128_init(kChannels, kRate, EBUR128_MODE_TRUE_PEAK);
    double true_peak = share(seconds, quiet, [&](std::span<float> b) {
        ebur128_add_frames_float(tp, b.data(), b.size() / kChannels);
    });
    ebur128_destroy(&tp);

    std::printf("leveling cost, %% of one core for 44.1 kHz stereo (%.0f s of audio each)\n",
                seconds);
    std::printf("  libebur128 momentary measurement  %.4f %%\n", meter_cost);
    std::printf("  limiter, quiet program (delay)   %.4f %%\n", limiter_quiet);
    std::printf("  limiter, hot program (limiting)  %.4f %%\n", limiter_hot);
    std::printf("  whole stage (measure, gain, limit) %.4f %%  target <= 0.15 %%\n", whole);
    std::printf("  libebur128 true-peak measurement %.4f %%  (not used: for comparison)\n",
                true_peak);
    std::printf("(checksum %.1f, gain %.2f dB)\n", momentary_sum, leveler->law().gain_db());
    return whole <= 0.15 ? 0 : 1;
}
