#pragma once
// Bounds for every volume level.

namespace orvane::audio {

// 0.0 below 0.0, 1.0 above 1.0, else the level itself. A level that is not a
// number (a "nan" in the configuration file) is taken as 0.0, so it can never
// turn the mixed output into NaN samples.
float clamp_volume(float level);

}  // namespace orvane::audio
