#pragma once
// Names for the engine's threads, so per-thread figures (top -H, ps -L,
// perf) say which is which.

namespace orvane::audio {

// Names the calling thread as top, ps -L and perf show it (at most 15 bytes).
void name_this_thread(const char* name);

}  // namespace orvane::audio
