#pragma once
// The one way a slot opens what a station URL serves: the answer (its type,
// URL and first bytes) decides which byte source reads it. Audio is read as
// an ICY stream, an HLS playlist by the HLS client, and a playlist file
// (.pls, .m3u, .asx, .xspf) by trying its entries in order, nested up to a
// small depth, never twice the same playlist.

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
