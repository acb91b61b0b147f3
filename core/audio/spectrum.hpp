#pragma once
// Spectrum analysis for the header's analyzer: the newest audio samples become
// a row of bar heights in 0..1 (log-spaced bands, log-compressed, falling
// back by at most 40% per frame). Drawing is the views' (spectrum_render).
// Owned and used by the interface thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace orvane::tui::spectrum {

class Spectrum {
public:
    static constexpr size_t kMaxFftSize = 1024;

    Spectrum();
    ~Spectrum();
    Spectrum(Spectrum&&) noexcept;
    Spectrum& operator=(Spectrum&&) noexcept;

    // Analyses the samples (oldest first; only the first 1024 are used) into
    // `bands` bars. With fewer than 2 samples the previous bars are returned
    // unchanged (zeros after a change of the band count).
    std::vector<float> analyze(std::span<const float> samples, size_t bands);

    // Scale of the log compression: ln(mean magnitude + 1) / divisor.
    float divisor = 12.0f;

    const std::vector<float>& previous() const { return previous_; }

    // First and one-past-last FFT bin of band i of `bands` over n points.
    struct BinRange {
        size_t lo;
        size_t hi;
    };
    static BinRange band_bins(size_t i, size_t bands, size_t n);

private:
    struct Plan;  // one KissFFT configuration, freed with it
    Plan& plan_for(size_t n);

    std::map<size_t, std::unique_ptr<Plan>> plans_;  // cached by FFT size
    std::vector<float> previous_;
};

}  // namespace orvane::tui::spectrum
