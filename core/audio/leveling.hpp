#pragma once
// The leveling setting: whether stations are brought to one loudness, and
// which.

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::audio {

// Whether stations are leveled.
enum class LoudnessMode : uint8_t { Station = 0, Off = 1 };
// Their names in the configuration file, indexed by value.
inline constexpr auto kLoudnessModeNames = std::to_array<std::string_view>({"station", "off"});

// The target loudness: its default and the range a setting may take.
inline constexpr float kDefaultLoudnessTarget = -18.0f;
inline constexpr float kMinLoudnessTarget = -30.0f;
inline constexpr float kMaxLoudnessTarget = -10.0f;
// The target within the range; a value that is not a number is the default.
float clamp_loudness_target(float lufs);

struct Leveling {
    LoudnessMode mode = LoudnessMode::Station;
    float target_lufs = kDefaultLoudnessTarget;
    bool operator==(const Leveling&) const = default;
};

}  // namespace orvane::audio
