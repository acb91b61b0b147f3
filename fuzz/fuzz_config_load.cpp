// Arbitrary file bytes through the configuration parser. Whatever parses must
// write back to text that parses to the same record.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/tui/config.hpp"

using orvane::tui::config::Config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = Config::parse(text);
    if (!parsed) {
        if (parsed.error().message.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    auto again = Config::parse(parsed->to_toml());
    if (!again) std::abort();
    Config a = *parsed;
    Config b = *again;
    // NaN never equals itself; it must still come back as NaN.
    if (std::isnan(a.fft_divisor)) {
        if (!std::isnan(b.fft_divisor)) std::abort();
        a.fft_divisor = b.fft_divisor = 0.0f;
    }
    if (!(a == b)) std::abort();
    return 0;
}
