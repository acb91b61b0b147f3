#include "app/audio/source/open.hpp"

#include "app/audio/stream.hpp"

namespace orvane::audio::source {

Result<std::unique_ptr<ByteSource>> open_url(const std::string& url, const std::atomic<bool>* stop) {
    auto opened = stream::open(url, stop);
    if (!opened) return opened.error();
    return std::unique_ptr<ByteSource>(std::make_unique<stream::IcyMediaSource>(std::move(*opened)));
}

}  // namespace orvane::audio::source
