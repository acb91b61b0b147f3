#pragma once
// Leveling in a decode thread: the station's samples, already at the
// device's rate and channels, go through a Leveler while the engine's
// setting says so, and what it measured is reported now and then so the
// program can remember the station's loudness. With leveling off the
// samples are not touched at all.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/audio/mix/atomic_float.hpp"
#include "core/audio/leveler.hpp"
#include "core/playback/command.hpp"

namespace orvane::audio::slot {

using LoudnessSink = std::function<void(LoudnessReading)>;

class SlotLeveling {
public:
    // Sound heard before the first reading, and between readings after it.
    static constexpr double kFirstReadingSeconds = 10.0;
    static constexpr double kReadingEverySeconds = 30.0;

    // `setting` may be null (never level); `report` may be empty.
    SlotLeveling(std::string station, SharedLeveling setting, std::optional<float> learned_lufs,
                 uint32_t rate, uint16_t channels, LoudnessSink report);
    SlotLeveling(const SlotLeveling&) = delete;
    SlotLeveling& operator=(const SlotLeveling&) = delete;
    // The last reading, if anything new was measured since the one before.
    ~SlotLeveling();

    // Levels whole frames in place, as the setting is now.
    void process(std::span<float> interleaved);

private:
    void report_if_due(bool last);

    std::string station_;
    SharedLeveling setting_;
    std::optional<float> learned_;
    uint32_t rate_;
    uint16_t channels_;
    LoudnessSink report_;
    std::optional<Leveler> leveler_;
    bool failed_ = false;       // the meter refused the format: never level
    double reported_at_ = 0.0;  // measured seconds at the last reading
};

}  // namespace orvane::audio::slot
