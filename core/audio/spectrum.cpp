#include "core/audio/spectrum.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::tui::spectrum {

// A KissFFT configuration with its work buffer; the configuration is one
// malloc'ed block, freed with kiss_fft_free.
struct Spectrum::Plan {
    explicit Plan(size_t n)
        : cfg(kiss_fft_alloc(int(n), 0, nullptr, nullptr)), in(n), out(n), window(n) {
        // Hann window over the block: sin²(π i / (n − 1)).
        const float last = float(n - 1);
        for (size_t i = 0; i < n; ++i) {
            float s = std::sin(std::numbers::pi_v<float> * float(i) / last);
            window[i] = s * s;
        }
    }
    ~Plan() { kiss_fft_free(cfg); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    kiss_fft_cfg cfg;
    std::vector<kiss_fft_cpx> in;
    std::vector<kiss_fft_cpx> out;
    std::vector<float> window;
    // band_bins for every band of the band count last asked for (the
    // terminal's width: it seldom changes, and each edge costs a pow).
    std::vector<BinRange> bins;
};

Spectrum::Spectrum() = default;
Spectrum::~Spectrum() = default;
Spectrum::Spectrum(Spectrum&&) noexcept = default;
Spectrum& Spectrum::operator=(Spectrum&&) noexcept = default;

Spectrum::Plan& Spectrum::plan_for(size_t n) {
    auto& slot = plans_[n];
    if (!slot) slot = std::make_unique<Plan>(n);
    return *slot;
}

Spectrum::BinRange Spectrum::band_bins(size_t i, size_t bands, size_t n) {
    // Powers in 32-bit floats; rounding half away from zero (std::round).
    const size_t h = n / 2;
    const float hf = float(h);
    auto edge = [&](size_t k) { return size_t(std::round(std::pow(hf, float(k) / float(bands)))); };
    size_t lo = std::min(edge(i), h - 1);
    size_t hi = std::min(std::max(edge(i + 1), lo + 1), h);
    return {lo, hi};
}

std::vector<float> Spectrum::analyze(std::span<const float> samples, size_t bands) {
    if (bands == 0) return {};
    if (previous_.size() != bands) previous_.assign(bands, 0.0f);
    if (samples.size() < 2) return previous_;

    const size_t n = std::min(samples.size(), kMaxFftSize);
    Plan& plan = plan_for(n);
    for (size_t i = 0; i < n; ++i) plan.in[i] = kiss_fft_cpx{samples[i] * plan.window[i], 0.0f};
    kiss_fft(plan.cfg, plan.in.data(), plan.out.data());

    if (plan.bins.size() != bands) {
        plan.bins.resize(bands);
        for (size_t i = 0; i < bands; ++i) plan.bins[i] = band_bins(i, bands, n);
    }
    std::vector<float> bars(bands);
    for (size_t i = 0; i < bands; ++i) {
        auto [lo, hi] = plan.bins[i];
        float sum = 0.0f;
        for (size_t k = lo; k < hi; ++k) {
            const kiss_fft_cpx& x = plan.out[k];
            sum += std::sqrt(x.r * x.r + x.i * x.i);
        }
        float mean = sum / float(hi - lo);
        float raw = std::log(mean + 1.0f) / divisor;
        // Rise at once, fall by at most 40% a frame; a NaN gives way to the
        // other value (fmax), and 0 when both are NaN.
        float bar = std::fmax(raw, 0.6f * previous_[i]);
        bars[i] = std::isnan(bar) ? 0.0f : std::clamp(bar, 0.0f, 1.0f);
    }
    previous_ = bars;
    return bars;
}

}  // namespace orvane::tui::spectrum
