#pragma once
// The loudness each station was measured at while it played, remembered in
// a table of the station cache so that leveling starts the next visit at
// the right gain. Keyed by the station's id; the newest kMaxRows are kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/util/result.hpp"

struct sqlite3;

namespace orvane::catalog {

struct LearnedLoudness {
    float lufs = 0.0f;
    float seconds = 0.0f;  // of sound the figure rests on, as last measured
    bool operator==(const LearnedLoudness&) const = default;
};

// Station id -> its learned loudness.
using LoudnessMap = std::unordered_map<std::string, LearnedLoudness>;

class StationLoudness {
public:
    // The table, created when the file lacks it (run whenever the cache
    // opens a file, so an older file gains it).
    static const char* const kSchema;
    static constexpr size_t kMaxRows = 10000;
    // What a reading may say: quieter than this is noise or silence, and
    // nothing decoded is louder than full scale.
    static constexpr float kMinLufs = -70.0f;
    static constexpr float kMaxLufs = 0.0f;

    explicit StationLoudness(sqlite3* db) : db_(db) {}

    // Remembers `learned` for the station as of `now_s` (seconds since the
    // epoch), replacing what was there, and drops the rows past keeping. A
    // figure outside kMinLufs..kMaxLufs or without an id is refused.
    Result<void> store(const std::string& station_uuid, LearnedLoudness learned, int64_t now_s);
    Result<std::optional<LearnedLoudness>> get(const std::string& station_uuid);
    // Every row kept, newest first, at most kMaxRows.
    Result<LoudnessMap> load();

private:
    sqlite3* db_;
};

}  // namespace orvane::catalog
