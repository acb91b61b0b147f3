#pragma once
// Shared cells between the engine's threads: a 32-bit float stored atomically
// as its bits (volume, slot gains), an atomic switch, and the leveling
// setting.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

#include "core/audio/leveling.hpp"

namespace orvane::audio {

class FloatCell {
public:
    explicit FloatCell(float v = 0.0f) : bits_(std::bit_cast<uint32_t>(v)) {}
    float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void store(float v) { bits_.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> bits_;
};

using SharedFloat = std::shared_ptr<FloatCell>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The leveling setting: written by the engine's owner, read by every
// decode thread at each block it levels (so a change is heard at once).
class LevelingCell {
public:
    explicit LevelingCell(Leveling l) { store(l); }
    Leveling load() const {
        return {on_.load(std::memory_order_relaxed) ? LoudnessMode::Station : LoudnessMode::Off,
                target_.load()};
    }
    void store(Leveling l) {
        target_.store(clamp_loudness_target(l.target_lufs));
        on_.store(l.mode == LoudnessMode::Station, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> on_{false};
    FloatCell target_{kDefaultLoudnessTarget};
};
using SharedLeveling = std::shared_ptr<LevelingCell>;

inline SharedFloat make_float_cell(float v) { return std::make_shared<FloatCell>(v); }
inline SharedFlag make_flag(bool v) { return std::make_shared<std::atomic<bool>>(v); }

}  // namespace orvane::audio
