#pragma once
// A look-ahead limiter that keeps interleaved float audio under a true-peak
// ceiling, so a boosted station never clips. Peaks are found on the samples
// and on the points half-way between them (interpolated by a short windowed
// sinc), which is where a reconstructed signal overshoots its samples. The
// gain comes down before a peak arrives (over the look-ahead), never below
// what the peak needs, and goes back up slowly, so it does not distort.
//
// libebur128 measures true peaks, but only per block fed and at four times
// the rate with a long filter: several times the CPU this stage may use,
// and it cannot tell where in a block the peak was. This one does the
// interpolation only near the ceiling; quiet blocks are only delayed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::audio {

class TruePeakLimiter {
public:
    static constexpr double kCeilingDbtp = -1.0;
    // What the samples and half-way points are held under: the half-way
    // points miss a little of a true peak (the quarter points, the top
    // of the band), which this margin covers.
    static constexpr double kDetectCeilingDb = -1.7;
    static constexpr double kLookaheadSeconds = 0.0015;
    static constexpr double kReleaseDbPerSecond = 20.0;

    TruePeakLimiter(uint16_t channels, uint32_t rate);

    // Limits `interleaved` (whole frames) in place. The output is the input
    // of latency() frames before.
    void process(std::span<float> interleaved);
    size_t latency() const { return lookahead_ + kTaps / 2 - 1; }
    // The gain the last output frame got (1 when nothing was limited).
    float gain() const { return last_gain_; }

private:
    static constexpr size_t kTaps = 8;

    // The gain frame `t` (the newest input) asks for, from its peaks.
    float detect(size_t pos);
    // The smoothed gain for the frame leaving the delay, given the newest
    // frame's wanted gain.
    float smooth(float wanted);
    bool idle() const;

    uint16_t channels_;
    size_t lookahead_;
    float ceiling_;
    float quiet_;          // under this no half-way point can reach the ceiling
    float release_;        // gain factor per frame while releasing
    float taps_[kTaps]{};  // half-way interpolation

    // The last latency()+1 frames, stored twice so that a run of frames is
    // contiguous (frame at `pos` and at `pos + frames_`).
    std::vector<float> ring_;
    size_t frames_ = 0;
    size_t pos_ = 0;
    uint64_t t_ = 0;          // frames taken so far
    uint64_t last_loud_ = 0;  // last frame above `quiet_`, plus one
    float prev_mid_ = 0.0f;   // the half-way peak before the newest

    // Sliding minimum of the wanted gains over the look-ahead.
    struct Entry {
        uint64_t t;
        float gain;
    };
    std::vector<Entry> mins_;
    size_t mins_head_ = 0, mins_size_ = 0;
    float held_ = 1.0f;  // the minimum after the release
    // Moving average of `held_` over the look-ahead.
    std::vector<float> box_;
    size_t box_pos_ = 0;
    double box_sum_ = 0.0;
    float last_gain_ = 1.0f;
};

}  // namespace orvane::audio
