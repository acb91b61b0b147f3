#include "core/timeshift/codec_headers.hpp"

#include <algorithm>
#include <cstring>

namespace orvane::audio::timeshift {
namespace {

constexpr size_t kStreaminfoBytes = 34;
// After "fLaC" and the block's header: its type (0: STREAMINFO) and length.
constexpr size_t kStreaminfoInFile = 8;
// The sample count's 36 bits begin in the low half of this byte; the MD5
// sum's 16 bytes follow them to the block's end.
constexpr size_t kTotalAt = 13;

bool is_flac_head(std::span<const uint8_t> head) {
    return head.size() >= kStreaminfoInFile + kStreaminfoBytes &&
           std::memcmp(head.data(), "fLaC", 4) == 0 && (head[4] & 0x7F) == 0 && head[5] == 0 &&
           head[6] == 0 && head[7] == kStreaminfoBytes;
}

}  // namespace

std::optional<int> mpeg_audio_layer(std::span<const uint8_t> frame) {
    // Eleven sync bits, the version (01 is reserved), then the layer:
    // 11 is layer 1, 10 layer 2, 01 layer 3, 00 reserved.
    if (frame.size() < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return std::nullopt;
    if (((frame[1] >> 3) & 3) == 1) return std::nullopt;
    const int bits = (frame[1] >> 1) & 3;
    if (bits == 0) return std::nullopt;
    return 4 - bits;
}

bool clear_flac_totals(std::span<uint8_t> extradata) {
    std::span<uint8_t> info;
    if (extradata.size() == kStreaminfoBytes)
        info = extradata;
    else if (is_flac_head(extradata))
        info = extradata.subspan(kStreaminfoInFile, kStreaminfoBytes);
    else
        return false;
    info[kTotalAt] &= 0xF0;
    std::fill(info.begin() + kTotalAt + 1, info.end(), 0);
    return true;
}

bool set_flac_total(std::span<uint8_t> head, uint64_t samples) {
    if (!is_flac_head(head) || samples >> 36 != 0) return false;
    uint8_t* total = head.data() + kStreaminfoInFile + kTotalAt;
    total[0] = static_cast<uint8_t>((total[0] & 0xF0) | (samples >> 32));
    for (int i = 1; i <= 4; ++i) total[i] = static_cast<uint8_t>(samples >> (8 * (4 - i)));
    return true;
}

}  // namespace orvane::audio::timeshift
