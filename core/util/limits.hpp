#pragma once
// Every cap the program puts on what comes from outside (servers, stations,
// files), in one list, each with the reason for its size. A limit that is
// reached is an error whose text names it; nothing past a limit is stored.

#include <cstdint>

namespace orvane::limits {

// The sample rates a stream may have. Below 8 kHz nothing is broadcast (the
// telephone band is 8 kHz), and 384 kHz is the highest rate any recording
// format uses. Out of range, a header is broken or hostile: at 1 Hz every
// decoded sample would become 48,000 at the device's rate.
inline constexpr uint32_t kMinSampleRate = 8000;
inline constexpr uint32_t kMaxSampleRate = 384000;

// The channels a stream may have: 7.1 surround is the most a station sends.
inline constexpr uint16_t kMaxChannels = 8;

}  // namespace orvane::limits
