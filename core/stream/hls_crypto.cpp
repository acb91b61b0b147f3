/*
 * Decrypts AES-128-CBC segments through OpenSSL and prepares the key and IV they need. A
 * SegmentDecryptor serves one segment: create() it, feed the bytes to update() in order, then call
 * finish() once; decrypt_segment() runs that whole sequence on a complete segment. The cipher
 * context carries the chaining value and the held-back block from call to call.
 */
#include "core/stream/hls_crypto.hpp"

#include <openssl/evp.h>

#include <limits>

namespace orvane::audio::hls {

AesBlock segment_iv(const Key& key, uint64_t sequence) {
    if (key.iv) return *key.iv;
    AesBlock iv{};
    // Fills bytes 15 down to 8, lowest byte last, and leaves the upper eight zero: sequence 258
    // (0x102) gives iv[14] = 1 and iv[15] = 2.
    for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(sequence >> (8 * i));
    return iv;
}

Result<AesBlock> parse_key_file(std::string_view bytes) {
    if (bytes.size() != 16)
        return Error("HLS key is " + std::to_string(bytes.size()) + " bytes, not 16");
    AesBlock key;
    for (size_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(bytes[i]);
    return key;
}

void SegmentDecryptor::Free::operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }

Result<SegmentDecryptor> SegmentDecryptor::create(const AesBlock& key, const AesBlock& iv) {
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Error("cannot set up AES decryption");
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1)
        return Error("cannot set up AES decryption");
    return SegmentDecryptor(std::move(ctx));
}

Result<void> SegmentDecryptor::update(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    // EVP_DecryptUpdate() counts in int, so longer input goes in pieces; half the maximum leaves
    // room for the output to exceed the input by a block.
    constexpr size_t kChunk = std::numeric_limits<int>::max() / 2;
    while (!data.empty()) {
        const size_t n = std::min(data.size(), kChunk);
        const size_t at = out.size();
        // A block held back earlier can come out on top of these n bytes, hence 16 spare; the size
        // is cut to what was written afterwards.
        out.resize(at + n + 16);
        int written = 0;
        if (EVP_DecryptUpdate(ctx_.get(), out.data() + at, &written, data.data(),
                              static_cast<int>(n)) != 1) {
            // Drops only this piece's space: plaintext from earlier pieces and calls stays in
            // `out`.
            out.resize(at);
            return Error("AES decryption failed");
        }
        out.resize(at + static_cast<size_t>(written));
        data = data.subspan(n);
    }
    return {};
}

Result<void> SegmentDecryptor::finish(std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + 16);
    int written = 0;
    if (EVP_DecryptFinal_ex(ctx_.get(), out.data() + at, &written) != 1) {
        out.resize(at);
        return Error("encrypted HLS segment does not decrypt (wrong key or cut short)");
    }
    out.resize(at + static_cast<size_t>(written));
    return {};
}

Result<std::vector<uint8_t>> decrypt_segment(const AesBlock& key, const AesBlock& iv,
                                             std::span<const uint8_t> data) {
    auto d = SegmentDecryptor::create(key, iv);
    if (!d) return d.error();
    std::vector<uint8_t> out;
    out.reserve(data.size());
    if (auto r = d->update(data, out); !r) return r.error();
    if (auto r = d->finish(out); !r) return r.error();
    return out;
}

}  // namespace orvane::audio::hls
