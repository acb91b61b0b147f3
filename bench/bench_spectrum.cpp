// Spectrum analysis cost per frame: 2048 samples into 256 bands, as the main
// loop asks for on a wide terminal; then the same analysis plus drawing the
// bars into the header's three spectrum lines (256 columns), per style.
// Target (with drawing): 0.3 ms.
//
//   bench_spectrum [stations-55k.json.gz]   (the path is accepted and unused)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "app/term/buffer.hpp"
#include "core/audio/spectrum.hpp"
#include "app/tui/theme.hpp"
#include "app/tui/view/spectrum_render.hpp"

using Clock = std::chrono::steady_clock;

int main() {
    constexpr size_t samples = 2048, bands = 256, frames = 5000;
    // Music-like input: a few tones and noise, different every frame.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<std::vector<float>> blocks(16, std::vector<float>(samples));
    for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t i = 0; i < samples; ++i) {
            double t = double(i + b * samples) / 48000.0;
            blocks[b][i] = float(0.4 * std::sin(2 * std::numbers::pi * 220 * t) +
                                 0.2 * std::sin(2 * std::numbers::pi * 1760 * t)) +
                           noise(rng);
        }

    orvane::tui::spectrum::Spectrum spectrum;
    std::vector<double> micros;
    micros.reserve(frames);
    float sink = 0;
    for (size_t f = 0; f < frames; ++f) {
        auto start = Clock::now();
        auto bars = spectrum.analyze(blocks[f % blocks.size()], bands);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        sink += bars[f % bands];
    }
    std::sort(micros.begin(), micros.end());
    double mean = 0;
    for (double m : micros) mean += m;
    mean /= double(micros.size());
    std::printf(
        "analyze %zu samples -> %zu bands, %zu frames: mean %.1f us, median %.1f us, p99 %.1f us "
        "(checksum %.3f)\n",
        samples, bands, frames, mean, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
        sink);

    // Analysis plus drawing, per style, into a 256 x 3 area of a frame buffer.
    namespace theme = orvane::tui::theme;
    using orvane::tui::model::SpectrumStyle;
    const theme::Palette palette = theme::Theme{}.palette();
    orvane::term::Buffer buf(256, 4);
    const orvane::term::Rect area{0, 1, 256, 3};
    const char* names[] = {"bars", "mirror", "dots", "wave"};
    for (int style = 0; style < 4; ++style) {
        std::vector<double> us;
        us.reserve(frames);
        for (size_t f = 0; f < frames; ++f) {
            auto start = Clock::now();
            auto bars = spectrum.analyze(blocks[f % blocks.size()], bands);
            orvane::tui::view::spectrum_render::render(bars, SpectrumStyle(style), palette, buf,
                                                       area);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::sort(us.begin(), us.end());
        double total = 0;
        for (double u : us) total += u;
        std::printf("analyze + draw 256x3 (%s): mean %.1f us, median %.1f us, p99 %.1f us\n",
                    names[style], total / double(us.size()), us[us.size() / 2],
                    us[us.size() * 99 / 100]);
    }
    return 0;
}
