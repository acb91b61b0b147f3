#pragma once
// The one way a slot opens what a station URL serves: the answer decides
// which byte source reads it. Today every answer is read as an ICY stream;
// HLS playlists and playlist files (.pls, .m3u, .asx, .xspf) get their own
// sources behind this same call.

#include <atomic>
#include <memory>
#include <string>

#include "app/audio/byte_source.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::source {

// Opens `url` and returns the source of its audio bytes. `stop` (may be
// null) ends every wait at once.
Result<std::unique_ptr<ByteSource>> open_url(const std::string& url, const std::atomic<bool>* stop);

}  // namespace orvane::audio::source
