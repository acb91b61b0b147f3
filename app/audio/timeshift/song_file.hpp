#pragma once
// A kept song as an audio file: the station's packets copied as they are
// (no decoding, no encoding) into the container of their codec, tagged from
// the stream title, named from it when complete. FFmpeg writes through our
// own I/O on a file we opened (see PendingFile): it opens nothing by itself.
// One thread at a time uses a SongFile.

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

// One packet, its timestamps in the time base of its part's CodecParams.
// The timestamps are the demuxer's, kNoTimestamp (AV_NOPTS_VALUE) where it
// gave none; a duration of 0 means unknown.
struct SongPacket {
    std::span<const uint8_t> data;
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    int flags = 0;  // AV_PKT_FLAG_KEY ...
};

struct SongInfo {
    std::optional<std::string> stream_title;  // as the station sent it
    std::string station;                      // the station's name
    std::string url;                          // the stream's address
    std::chrono::system_clock::time_point started;
    bool partial = false;  // its start was cut
};

// The container a codec's packets are kept in: FFmpeg's muxer and the
// file's extension. MP3, AAC (in MP4), Opus and Vorbis (in Ogg) and FLAC in
// their usual files; anything else in Matroska, which holds any codec.
struct SongContainer {
    const char* muxer;
    const char* extension;
};
SongContainer song_container(AVCodecID codec);

class SongFile {
public:
    // Starts the file of a song whose packets come with `params`, in `dir`
    // (made if missing). FFmpeg is loaded here. Errors: "cannot create song
    // folder DIR: ...", "cannot write song in DIR: ...", "cannot write
    // song: ...".
    static Result<SongFile> create(const std::filesystem::path& dir,
                                   const SharedCodecParams& params, const SongInfo& info);
    SongFile(SongFile&&) noexcept;
    SongFile& operator=(SongFile&&) noexcept;
    ~SongFile();

    // The next packet. Its timestamps may start anywhere and start again
    // (a new connection with the same codec and parameters): the file's
    // start at 0 and run on without a jump (see SongTimeline). What the
    // container left unsaid (sample rate, channels, durations: raw AAC and
    // MPEG-TS say none of them) is learnt from the first packets, which
    // are held until then. Errors: "cannot write song: No space left on
    // device".
    Result<void> write(const SongPacket& packet);
    // Marks the song partial (its end was cut) before finish().
    void set_partial();
    // Writes the container's end and gives the file its name (see
    // song_file_name), with a number when the name is taken: an existing
    // file is never replaced. The path it got. Until then no file of that
    // name exists, and a SongFile dropped unfinished, or whose finish
    // failed, leaves nothing behind.
    Result<std::filesystem::path> finish();

private:
    struct Writer;
    explicit SongFile(std::unique_ptr<Writer> writer);
    std::unique_ptr<Writer> writer_;
};

}  // namespace orvane::audio::timeshift
