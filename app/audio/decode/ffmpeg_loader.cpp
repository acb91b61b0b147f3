#include "app/audio/decode/ffmpeg_loader.hpp"

#include <string>

#include "core/util/shared_library.hpp"

namespace orvane::audio::ffmpeg {
namespace {

#define ORVANE_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
// Indexed by Lib, as are the handles and both version arrays, so the order here must follow that
// enum.
constexpr const char* kSonames[LibCount] = {
    ORVANE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    ORVANE_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    ORVANE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ORVANE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
#undef ORVANE_SONAME

// The version each library must at least have: the one of the headers.
constexpr unsigned kBuiltAgainst[LibCount] = {LIBAVUTIL_VERSION_INT, LIBSWRESAMPLE_VERSION_INT,
                                              LIBAVCODEC_VERSION_INT, LIBAVFORMAT_VERSION_INT};

Result<void> open_all(void* (&handles)[LibCount]) {
    for (int i = 0; i < LibCount; ++i) {
        auto opened = dl::open_library(kSonames[i]);
        if (!opened) return opened.error();
        handles[i] = *opened;
    }
    return {};
}

// Each listed function expands to one lookup that returns at the first missing symbol. decltype
// only takes the type from FFmpeg's declaration, so no link-time reference to the function arises.
Result<void> fill(Api& api, void* const (&handles)[LibCount]) {
#define ORVANE_FFMPEG_LOOKUP(lib, name)                                           \
    if (auto found = dl::find_symbol(handles[lib], kSonames[lib], #name); !found) \
        return found.error();                                                     \
    else                                                                          \
        api.name = reinterpret_cast<decltype(&::name)>(*found);
    ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_LOOKUP)
#undef ORVANE_FFMPEG_LOOKUP
    return {};
}

Result<void> check_versions(const Api& api) {
    // The version integers pack major, minor and micro from high bits to low, so a plain unsigned
    // comparison orders them.
    const unsigned found[LibCount] = {api.avutil_version(), api.swresample_version(),
                                      api.avcodec_version(), api.avformat_version()};
    for (int i = 0; i < LibCount; ++i) {
        // Same major (the soname says so) and at least the headers' minor:
        // structures the headers describe may have grown since an older one.
        if (AV_VERSION_MAJOR(found[i]) != AV_VERSION_MAJOR(kBuiltAgainst[i]) ||
            found[i] < kBuiltAgainst[i]) {
            auto text = [](unsigned v) {
                return std::to_string(AV_VERSION_MAJOR(v)) + "." +
                       std::to_string(AV_VERSION_MINOR(v));
            };
            return Error(std::string(kSonames[i]) + " is version " + text(found[i]) + ", " +
                         text(kBuiltAgainst[i]) + " or newer needed");
        }
    }
    return {};
}

using Libraries = dl::Loaded<Api>;

const Libraries& loaded() {
    return Libraries::once([](Api& api) -> Result<void> {
        void* handles[LibCount] = {};
        ORVANE_TRY(open_all(handles));
        ORVANE_TRY(fill(api, handles));
        ORVANE_TRY(check_versions(api));
        // FFmpeg's own messages would land on the terminal, under the
        // interface; every failure reaches us as an error code.
        api.av_log_set_level(AV_LOG_QUIET);
        return {};
    });
}

}  // namespace

Result<const Api*> load() { return loaded().table(); }

const Api& api() { return loaded().api(); }

}  // namespace orvane::audio::ffmpeg
