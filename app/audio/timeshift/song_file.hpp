#pragma once
// A kept song's file: packets copied into a container without re-encoding.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/audio/timeshift/codec_params.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::timeshift {

struct SongPacket {  // one packet, timestamps in the part's time base
    std::span<const uint8_t> data;
    int64_t pts = 0, dts = 0, duration = 0;
    int flags = 0;
};

struct SongInfo {
    std::optional<std::string> stream_title;
    std::string station;
    std::string url;
    std::chrono::system_clock::time_point started;
    bool partial = false;
};

class SongFile {
public:
    static Result<SongFile> create(const std::filesystem::path& dir,
                                   const SharedCodecParams& params, const SongInfo& info);
    SongFile(SongFile&&) noexcept;
    SongFile& operator=(SongFile&&) noexcept;
    ~SongFile();
    Result<void> write(const SongPacket& p);
    void set_partial();
    Result<std::filesystem::path> finish();

private:
    struct Impl;
    explicit SongFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::audio::timeshift
