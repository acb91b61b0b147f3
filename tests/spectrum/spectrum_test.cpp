#include "core/audio/spectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

using orvane::tui::spectrum::Spectrum;

namespace {

// A sine that completes `cycles` periods over `n` samples, so its energy
// sits in FFT bin `cycles` of an n-point transform.
std::vector<float> sine(size_t n, double cycles, float amplitude = 1.0f) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * cycles * double(i) / double(n)));
    return s;
}

size_t band_of_bin(size_t bin, size_t bands, size_t n) {
    for (size_t i = 0; i < bands; ++i) {
        auto r = Spectrum::band_bins(i, bands, n);
        if (bin >= r.lo && bin < r.hi) return i;
    }
    return bands;
}

}  // namespace

TEST(Spectrum, BandBoundariesFor80BandsOver1024Points) {
    struct Case {
        size_t first, last;  // bands
        size_t lo, hi;       // bins they cover
    };
    const std::vector<Case> cases = {
        {0, 5, 1, 2},    // six single-bin bands on bin 1
        {6, 11, 2, 3},   // bin 2
        {12, 16, 3, 4},  // bin 3
        {79, 79, 474, 512},
    };
    for (const Case& c : cases) {
        for (size_t i = c.first; i <= c.last; ++i) {
            SCOPED_TRACE(i);
            auto r = Spectrum::band_bins(i, 80, 1024);
            EXPECT_EQ(r.lo, c.lo);
            EXPECT_EQ(r.hi, c.hi);
        }
    }
    // Every band has at least one bin, bin 0 is never used, and the bands
    // climb without going back.
    size_t last_lo = 0;
    for (size_t i = 0; i < 80; ++i) {
        auto r = Spectrum::band_bins(i, 80, 1024);
        EXPECT_GE(r.lo, 1u);
        EXPECT_LT(r.lo, r.hi);
        EXPECT_LE(r.hi, 512u);
        EXPECT_GE(r.lo, last_lo);
        last_lo = r.lo;
    }
}

TEST(Spectrum, ASineLightsTheBandHoldingItsFrequency) {
    for (size_t bin : {3, 40, 100, 300}) {
        SCOPED_TRACE(bin);
        Spectrum s;
        auto bars = s.analyze(sine(1024, double(bin)), 80);
        ASSERT_EQ(bars.size(), 80u);
        size_t band = band_of_bin(bin, 80, 1024);
        size_t loudest = size_t(std::max_element(bars.begin(), bars.end()) - bars.begin());
        EXPECT_EQ(loudest, band);
        EXPECT_GT(bars[band], 0.2f);  // wide upper bands average the peak with empty bins
        // Bands well away from the tone stay dark.
        for (size_t i = 0; i < bars.size(); ++i) {
            auto r = Spectrum::band_bins(i, 80, 1024);
            if (r.hi + 4 < bin || r.lo > bin + 4) {
                EXPECT_LT(bars[i], 0.05f) << "band " << i;
            }
        }
    }
}

TEST(Spectrum, BarsFallBackByFortyPercentPerFrame) {
    Spectrum s;
    s.divisor = 1.0f;
    auto loud = s.analyze(sine(1024, 100, 1.0f), 80);
    size_t band = band_of_bin(100, 80, 1024);
    ASSERT_FLOAT_EQ(loud[band], 1.0f);
    const std::vector<float> silence(1024, 0.0f);
    float expected = 1.0f;
    for (float want : {0.6f, 0.36f, 0.216f, 0.1296f}) {
        auto bars = s.analyze(silence, 80);
        expected *= 0.6f;
        EXPECT_FLOAT_EQ(bars[band], want);
        EXPECT_FLOAT_EQ(bars[band], expected);
    }
}

TEST(Spectrum, FewSamplesKeepTheBarsStill) {
    Spectrum s;
    EXPECT_TRUE(s.analyze(sine(1024, 10), 0).empty());
    EXPECT_EQ(s.analyze(std::vector<float>{}, 8), std::vector<float>(8, 0.0f));
    auto bars = s.analyze(sine(1024, 10), 8);
    EXPECT_EQ(s.analyze(std::vector<float>{0.5f}, 8), bars) << "one sample: no fall-back";
    EXPECT_EQ(s.analyze(std::vector<float>{}, 8), bars);
    EXPECT_EQ(s.analyze(std::vector<float>{0.5f}, 12), std::vector<float>(12, 0.0f))
        << "band count changed";
    EXPECT_EQ(s.previous(), std::vector<float>(12, 0.0f));
}

TEST(Spectrum, OnlyTheFirst1024SamplesCount) {
    std::vector<float> samples(1024, 0.0f);
    auto tone = sine(1024, 100, 1.0f);
    samples.insert(samples.end(), tone.begin(), tone.end());
    Spectrum s;
    auto bars = s.analyze(samples, 256);
    ASSERT_EQ(bars.size(), 256u);
    for (float b : bars) EXPECT_EQ(b, 0.0f);

    // And the other way round: a tone first, silence after.
    std::vector<float> first(tone);
    first.resize(2048, 0.0f);
    Spectrum t;
    auto lit = t.analyze(first, 256);
    EXPECT_GT(*std::max_element(lit.begin(), lit.end()), 0.3f);
}

TEST(Spectrum, BarsStayInRangeForExtremeInput) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"clipping square wave", std::vector<float>(2048, 1.0f)},
        {"huge values", sine(512, 20, 1e30f)},
        {"infinities", std::vector<float>(64, inf)},
        {"not a number", std::vector<float>(64, std::nanf(""))},
        {"short block", {0.1f, -0.1f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spectrum s;
        for (size_t bands : {8u, 80u, 256u}) {
            auto bars = s.analyze(c.samples, bands);
            ASSERT_EQ(bars.size(), bands);
            for (float b : bars) {
                EXPECT_FALSE(std::isnan(b));
                EXPECT_GE(b, 0.0f);
                EXPECT_LE(b, 1.0f);
            }
        }
    }
}

// A resized terminal asks for another band count, and the analyzer's kept
// band edges follow: every count, after any other count or block size,
// gives the bars of an analyzer that never saw another.
TEST(Spectrum, BandCountAndBlockSizeChangesGiveFreshResults) {
    const std::vector<float> music = [] {
        std::vector<float> s = sine(1024, 37, 0.5f), hi = sine(1024, 301, 0.3f);
        for (size_t i = 0; i < s.size(); ++i) s[i] += hi[i];
        return s;
    }();
    Spectrum reused;
    for (size_t bands : {80, 120, 80, 8, 256, 120}) {
        for (auto [n, before] : {std::pair<size_t, size_t>{1024, 300}, {300, 1024}, {1024, 1024}}) {
            SCOPED_TRACE(testing::Message()
                         << bands << " bands, " << n << " samples after " << before);
            // Silence at another band count, then at this one, leaves zero
            // bars behind, as a fresh analyzer has.
            (void)reused.analyze(std::vector<float>(before, 0.0f), bands + 1);
            ASSERT_EQ(reused.analyze(std::vector<float>(before, 0.0f), bands),
                      std::vector<float>(bands, 0.0f));
            const std::span<const float> block(music.data(), n);
            EXPECT_EQ(reused.analyze(block, bands), Spectrum().analyze(block, bands));
        }
    }
}
