#include "tests/support/bombs.hpp"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvane::testing {
namespace {

constexpr size_t kChunk = 1u << 20;

void put_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Feeds `in` to the stream with `flush`; what comes out.
std::string deflate_step(z_stream& z, const std::vector<unsigned char>& in, int flush) {
    std::string out;
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    unsigned char buf[65536];
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
}

z_stream gzip_stream() {
    z_stream z{};
    // 31: a gzip wrapper around the deflate data.
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    return z;
}

}  // namespace

std::string gzip(std::string_view data) {
    z_stream z = gzip_stream();
    std::string out =
        deflate_step(z, std::vector<unsigned char>(data.begin(), data.end()), Z_FINISH);
    deflateEnd(&z);
    return out;
}

std::string gzip_zeros(size_t bytes) {
    if (bytes < 2 * kChunk || bytes % kChunk != 0)
        throw std::invalid_argument("gzip_zeros: whole MiB, at least 2");
    z_stream z = gzip_stream();
    const std::vector<unsigned char> zeros(kChunk, 0);
    // A full flush forgets the history, so every chunk after the first packs
    // to the same bytes: one of them stands for all.
    std::string out = deflate_step(z, zeros, Z_FULL_FLUSH);  // with the gzip header
    const std::string again = deflate_step(z, zeros, Z_FULL_FLUSH);
    deflateEnd(&z);
    for (size_t i = 1; i < bytes / kChunk; ++i) out += again;
    out += std::string("\x03\x00", 2);  // an empty last block, byte-aligned
    const uLong chunk_crc = crc32(crc32(0, nullptr, 0), zeros.data(), kChunk);
    uLong crc = chunk_crc;
    for (size_t i = 1; i < bytes / kChunk; ++i)
        crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(kChunk));
    put_le32(out, static_cast<uint32_t>(crc));
    put_le32(out, static_cast<uint32_t>(bytes));  // the size modulo 2^32
    return out;
}

std::string zstd_zeros(size_t bytes) {
    constexpr size_t kBlock = 128 * 1024;  // the largest block
    if (bytes == 0 || bytes % kBlock != 0)
        throw std::invalid_argument("zstd_zeros: whole 128 KiB blocks");
    std::string out("\x28\xb5\x2f\xfd", 4);  // the frame's magic number
    out += '\0';                             // no content size, checksum or dictionary
    out += '\x38';                           // window of 2^(10+7) = 128 KiB
    const size_t blocks = bytes / kBlock;
    for (size_t i = 0; i < blocks; ++i) {
        // A run-length block: type 1, the byte repeated kBlock times.
        uint32_t header = (i + 1 == blocks ? 1u : 0u) | (1u << 1) | (kBlock << 3);
        out += static_cast<char>(header & 0xff);
        out += static_cast<char>((header >> 8) & 0xff);
        out += static_cast<char>((header >> 16) & 0xff);
        out += '\0';
    }
    return out;
}

}  // namespace orvane::testing
