#include "app/audio/timeshift/song_file.hpp"

namespace orvane::audio::timeshift {

struct SongFile::Impl {};

SongFile::SongFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

Result<SongFile> SongFile::create(const std::filesystem::path&, const SharedCodecParams&,
                                  const SongInfo&) {
    return Error("cannot keep songs yet");
}
Result<void> SongFile::write(const SongPacket&) { return Error("cannot keep songs yet"); }
void SongFile::set_partial() {}
Result<std::filesystem::path> SongFile::finish() { return Error("cannot keep songs yet"); }

}  // namespace orvane::audio::timeshift
