#pragma once
// Compressed answers: what a server sends with Content-Encoding, and what a
// hostile one sends, a few KB that unpack to a huge run of zero bytes (made
// at once, without compressing the run itself).

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::testing {

// `data` as a gzip stream.
std::string gzip(std::string_view data);

// A gzip stream (Content-Encoding: gzip) of `bytes` zeros, about 1/1000 of
// that in size; `bytes` a multiple of 1 MiB.
std::string gzip_zeros(size_t bytes);

// A zstd frame (Content-Encoding: zstd) of `bytes` zeros, 4 bytes per
// 128 KiB; `bytes` a multiple of 128 KiB.
std::string zstd_zeros(size_t bytes);

}  // namespace orvane::testing
