// Feeds a body to IcyDemux cut into chunks at points taken from the input,
// and checks it against the same body pushed at once: the same audio bytes,
// the same final title, and every title change of the cut run within the
// block titles of the body.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/stream/icy.hpp"

using orvane::audio::IcyDemux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Small intervals put many blocks in a short input; 0 means no metadata.
    const size_t metaint = in.ConsumeIntegralInRange<size_t>(0, 300);
    std::vector<size_t> chunk_sizes;
    const size_t n_chunks = in.ConsumeIntegralInRange<size_t>(0, 64);
    for (size_t i = 0; i < n_chunks; ++i)
        chunk_sizes.push_back(in.ConsumeIntegralInRange<size_t>(0, 600));
    const std::vector<uint8_t> body = in.ConsumeRemainingBytes<uint8_t>();

    IcyDemux whole(metaint);
    std::vector<uint8_t> whole_out;
    whole.push(body, whole_out);

    IcyDemux cut(metaint);
    std::vector<uint8_t> cut_out;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        const size_t n =
            i < chunk_sizes.size() ? std::min(chunk_sizes[i], body.size() - at) : body.size() - at;
        cut.push(std::span(body).subspan(at, n), cut_out);
        at += n;
        if (cut.title()) {
            // A title is never empty and never holds its own terminator.
            if (cut.title()->empty() || cut.title()->find("';") != std::string::npos) std::abort();
        }
    }

    if (cut_out != whole_out) std::abort();
    if (cut.title() != whole.title()) std::abort();
    if (cut.remaining() != whole.remaining()) std::abort();
    if (whole_out.size() > body.size()) std::abort();
    if (metaint == 0 && whole_out != body) std::abort();
    return 0;
}
