// Arbitrary input bytes, cut into reads at arbitrary points and times: the
// key decoder must not crash, must produce at most one key per byte, must
// only report printable characters, and must hold nothing once every
// time-out has passed (every byte consumed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/term/key_decoder.hpp"
#include "core/text/text.hpp"

using orvane::term::KeyCode;
using orvane::term::KeyDecoder;
using orvane::term::KeyEvent;

namespace {

void check(const std::vector<KeyEvent>& keys, size_t& count) {
    for (const KeyEvent& k : keys) {
        if (k.code == KeyCode::Char) {
            bool scalar = k.ch <= 0x10FFFF && !(k.ch >= 0xD800 && k.ch <= 0xDFFF);
            if (!scalar || orvane::text::is_control(k.ch)) std::abort();
        }
        if (k.code == KeyCode::F && (k.fn < 1 || k.fn > 12)) std::abort();
    }
    count += keys.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each read is one control byte (low nibble: length - 1, high nibble:
    // pause before it in 10 ms steps) followed by that many input bytes.
    KeyDecoder decoder;
    auto now = KeyDecoder::Clock::time_point{};
    size_t keys = 0, fed = 0, pos = 0;
    while (pos < size) {
        uint8_t control = data[pos++];
        size_t len = std::min<size_t>((control & 15) + 1, size - pos);
        now += std::chrono::milliseconds(10 * (control >> 4));
        std::string_view chunk(reinterpret_cast<const char*>(data + pos), len);
        pos += len;
        fed += len;
        check(decoder.feed(chunk, now), keys);
        if (control == 0xFF) check(decoder.flush(now), keys);
    }
    check(decoder.flush(now + std::chrono::seconds(5)), keys);
    if (decoder.pending() || decoder.deadline()) std::abort();
    if (keys > fed) std::abort();
    return 0;
}
