// song_base_name on an arbitrary stream title: the name a kept song's file
// gets is always a safe single path component, whatever the station sent.

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/text.hpp"
#include "core/timeshift/song_name.hpp"
#include "core/util/limits.hpp"

using orvane::audio::timeshift::LocalTime;
using orvane::audio::timeshift::song_base_name;
using orvane::audio::timeshift::song_file_name;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string title(reinterpret_cast<const char*>(data), size);
    const std::string base = song_base_name(title, "Station", LocalTime{2027, 1, 4, 3, 0});
    if (base.empty() || base.size() > orvane::limits::kSongNameBytes) std::abort();
    if (!orvane::text::is_valid_utf8(base)) std::abort();
    if (base.front() == '.' || base.front() == '-' || base.front() == ' ') std::abort();
    const std::string name = song_file_name(base, "mp3", size % 2 == 0, 1 + int(size % 3));
    if (name == "." || name == "..") std::abort();
    for (unsigned char c : name)
        if (c == '/' || c == '\0' || c < 0x20 || c == 0x7f) std::abort();
    return 0;
}
