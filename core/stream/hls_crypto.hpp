#pragma once
// AES-128 segment decryption for HLS (RFC 8216, section 5.2): AES-128-CBC
// over the whole segment with PKCS#7 padding, through OpenSSL's libcrypto.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "core/stream/hls_playlist.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::hls {

using AesBlock = std::array<uint8_t, 16>;

// The IV for a segment: the key tag's IV when it has one, else the segment's
// media sequence number as a 128-bit big-endian integer.
AesBlock segment_iv(const Key& key, uint64_t sequence);

// The key as served from the key URI: exactly 16 raw bytes.
Result<AesBlock> parse_key_file(std::string_view bytes);

// Decrypts one segment as its bytes arrive. The last 16 bytes seen are held
// back until finish(), which checks and strips the padding.
class SegmentDecryptor {
public:
    static Result<SegmentDecryptor> create(const AesBlock& key, const AesBlock& iv);

    // Appends the plaintext decryptable so far to `out`.
    Result<void> update(std::span<const uint8_t> data, std::vector<uint8_t>& out);
    // Appends the last block without its padding. Errors when the segment
    // was not a whole number of blocks or the padding is wrong (a wrong key
    // shows up here).
    Result<void> finish(std::vector<uint8_t>& out);

private:
    struct Free {
        void operator()(EVP_CIPHER_CTX* ctx) const;
    };
    explicit SegmentDecryptor(std::unique_ptr<EVP_CIPHER_CTX, Free> ctx) : ctx_(std::move(ctx)) {}
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx_;
};

// A whole segment at once.
Result<std::vector<uint8_t>> decrypt_segment(const AesBlock& key, const AesBlock& iv,
                                             std::span<const uint8_t> data);

}  // namespace orvane::audio::hls
