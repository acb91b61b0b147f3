#pragma once
// The one way a slot opens what a station URL serves: the answer (its type,
// URL and first bytes) decides which byte source reads it. Audio is read as
// an ICY stream, an HLS playlist by the HLS client, and a playlist file
// (.pls, .m3u, .asx, .xspf) by trying its entries in order until one plays,
// nested up to a small depth, never twice the same playlist. An entry that
// answers is not enough: a web page or noise served with status 200 fails
// the check and the next entry is tried. One opening tries at most
// limits::kOpenEntries entries in all, HLS variants included.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/audio/source/byte_source.hpp"
#include "core/util/limits.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::source {

// Counts the entries one opening tries: the URL, each playlist entry, each
// HLS variant or rendition.
class EntryBudget {
public:
    // Takes one entry; an error once limits::kOpenEntries were taken.
    Result<void> take();
    bool spent() const { return taken_ >= limits::kOpenEntries; }

private:
    size_t taken_ = 0;
};

// Whether a source plays: the caller opens its decoder on it (the format is
// recognised, the codec opened) and keeps what it made; an error moves a
// playlist on to its next entry.
using PlayCheck = std::function<Result<void>(std::unique_ptr<ByteSource>)>;

// Opens `url` and hands the source of its audio bytes to `check`, entry
// after entry for a playlist until one passes. The error is the last entry's
// (its answer's, or the check's). A stop request on `stop` ends every wait at
// once.
Result<void> open_url(const std::string& url, std::stop_token stop, const PlayCheck& check);

}  // namespace orvane::audio::source
