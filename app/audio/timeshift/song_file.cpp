#include "app/audio/timeshift/song_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"
#include "app/audio/timeshift/pending_file.hpp"
#include "app/audio/timeshift/stream_facts.hpp"
#include "core/timeshift/codec_headers.hpp"
#include "core/timeshift/song_name.hpp"
#include "core/timeshift/song_timeline.hpp"
#include "core/util/file.hpp"

namespace orvane::audio::timeshift {
namespace {

struct OutputFreer {
    void operator()(AVFormatContext* c) const { ffmpeg::api().avformat_free_context(c); }
};

constexpr int kAvioBufferSize = 64 * 1024;
// Packets held while the stream's facts are learnt: a decoder gives its
// first frame after one or two. Past this many it never will.
constexpr size_t kHeldPackets = 64;
// Far past any audio frame (FLAC's largest is about 1 MiB), and well
// inside the int FFmpeg counts a packet's bytes in.
constexpr size_t kPacketBytes = 16 * 1024 * 1024;
// And the held packets together: a stream whose facts never come cannot
// pin 64 packets of the largest size.
constexpr size_t kHeldBytes = kPacketBytes;

struct ContainerOf {
    AVCodecID codec;
    SongContainer container;
};
constexpr ContainerOf kContainers[] = {
    {AV_CODEC_ID_MP3, {"mp3", "mp3"}},    {AV_CODEC_ID_AAC, {"ipod", "m4a"}},
    {AV_CODEC_ID_OPUS, {"opus", "opus"}}, {AV_CODEC_ID_VORBIS, {"ogg", "ogg"}},
    {AV_CODEC_ID_FLAC, {"flac", "flac"}},
};
constexpr SongContainer kAnyCodec{"matroska", "mka"};

// The buffer FFmpeg's write callback is given: const from FFmpeg 6.1 on.
template <class>
struct SecondParameter;
template <class R, class A, class B, class C>
struct SecondParameter<R (*)(A, B, C)> {
    using type = B;
};
using WriteBuffer = SecondParameter<decltype(AVIOContext::write_packet)>::type;

// Muxers that would open a file by themselves (a second pass, a segment)
// are never asked for; should one try, it is refused.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// A packet held before the file's header is written.
struct HeldPacket {
    std::vector<uint8_t> data;
    int64_t pts, dts, duration;
    int flags;
    SongPacket view() const { return {data, pts, dts, duration, flags}; }
};

}  // namespace

SongContainer song_container(AVCodecID codec) {
    for (const auto& c : kContainers)
        if (c.codec == codec) return c.container;
    return kAnyCodec;
}

struct SongFile::Writer {
    Writer(PendingFile f, SharedCodecParams p, StreamFacts facts, const SongInfo& info)
        : partial(info.partial),
          file_(std::move(f)),
          part_(std::move(p)),
          facts_(std::move(facts)),
          base_name_(song_base_name(info.stream_title, info.station, local_time(info.started))),
          tags_(song_tags(info.stream_title, info.station, info.url, local_time(info.started))),
          // A second of the part's time base.
          timeline_(part_->time_base().den / std::max(part_->time_base().num, 1)) {}

    Result<void> write(const SongPacket& p);
    Result<std::filesystem::path> finish();

    bool partial;

private:
    // The muxer of the codec, once the stream's facts are known, with the
    // packets held until then.
    Result<void> start();
    Result<void> open_output();
    Result<void> put(const SongPacket& p);
    // FLAC's STREAMINFO with the song's own sample count, in the file.
    Result<void> write_flac_total();
    // The error of FFmpeg's `err`, or of the file's own failure under it;
    // it sticks.
    Error failure(int err);
    Error failure(const std::string& text);
    static int write_bytes(void* self, WriteBuffer buf, int size);
    static int64_t seek_bytes(void* self, int64_t offset, int whence);

    // Declared first, so that FFmpeg's contexts go before it.
    PendingFile file_;
    SharedCodecParams part_;
    StreamFacts facts_;
    std::string base_name_;
    SongTags tags_;
    SongTimeline timeline_;
    SongContainer container_{};  // once started
    std::unique_ptr<AVIOContext, decoder::AvioFreer> avio_;
    std::unique_ptr<AVFormatContext, OutputFreer> format_;
    AVStream* stream_ = nullptr;  // of format_
    std::unique_ptr<AVPacket, decoder::PacketFreer> packet_;
    std::vector<HeldPacket> held_;
    size_t held_bytes_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::optional<Error> failed_;
    // A packet's length where it states none, in the part's time base: the
    // last one stated, else what the facts found.
    int64_t frame_duration_ = 0;
    int io_errno_ = 0;  // of the first failed write or seek
};

Result<void> SongFile::Writer::write(const SongPacket& p) {
    if (failed_) return *failed_;
    if (finished_) return Error("cannot write song: it is finished");
    if (p.data.empty()) return {};
    if (p.data.size() > kPacketBytes)
        return failure("a packet of " + std::to_string(p.data.size()) + " bytes");
    if (started_) return put(p);
    held_.push_back(
        {std::vector<uint8_t>(p.data.begin(), p.data.end()), p.pts, p.dts, p.duration, p.flags});
    held_bytes_ += p.data.size();
    facts_.learn(p.data, p.duration);
    if (facts_.complete()) return start();
    if (held_.size() >= kHeldPackets || held_bytes_ >= kHeldBytes)
        return failure("its sample rate and channels are unknown");
    return {};
}

Result<void> SongFile::Writer::start() {
    started_ = true;
    frame_duration_ = facts_.frame_duration();
    container_ = song_container(facts_.params().codec_id);
    ORVANE_TRY(open_output());
    AVDictionary* opts = nullptr;
    // ID3v2.4: UTF-8 text, and a date of day precision.
    if (std::strcmp(container_.muxer, "mp3") == 0)
        ffmpeg::api().av_dict_set(&opts, "id3v2_version", "4", 0);
    const int err = ffmpeg::api().avformat_write_header(format_.get(), &opts);
    ffmpeg::api().av_dict_free(&opts);
    if (err < 0) return failure(err);
    std::vector<HeldPacket> held = std::move(held_);
    for (const HeldPacket& h : held) ORVANE_TRY(put(h.view()));
    return {};
}

Result<void> SongFile::Writer::open_output() {
    AVFormatContext* ctx = nullptr;
    int err =
        ffmpeg::api().avformat_alloc_output_context2(&ctx, nullptr, container_.muxer, nullptr);
    if (err < 0 || ctx == nullptr) return failure(err < 0 ? err : AVERROR(ENOMEM));
    format_.reset(ctx);
    auto* buffer = static_cast<uint8_t*>(ffmpeg::api().av_malloc(kAvioBufferSize));
    if (buffer == nullptr) return failure(AVERROR(ENOMEM));
    avio_.reset(ffmpeg::api().avio_alloc_context(buffer, kAvioBufferSize, 1, this, nullptr,
                                                 &Writer::write_bytes, &Writer::seek_bytes));
    if (!avio_) {
        ffmpeg::api().av_free(buffer);
        return failure(AVERROR(ENOMEM));
    }
    ctx->pb = avio_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = &refuse_open;
    stream_ = ffmpeg::api().avformat_new_stream(ctx, nullptr);
    packet_.reset(ffmpeg::api().av_packet_alloc());
    if (stream_ == nullptr || !packet_) return failure(AVERROR(ENOMEM));
    if (err = ffmpeg::api().avcodec_parameters_copy(stream_->codecpar, &facts_.params()); err < 0)
        return failure(err);
    // The source container's tag for the codec may mean nothing in this one.
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = part_->time_base();
    // Each muxer writes these under its own names (ID3 frames, MP4 atoms,
    // Vorbis comments, Matroska tags).
    auto tag = [&](const char* key, const std::string& value) {
        if (!value.empty()) ffmpeg::api().av_dict_set(&ctx->metadata, key, value.c_str(), 0);
    };
    tag("title", tags_.title);
    tag("artist", tags_.artist.value_or(""));
    tag("album", tags_.album);
    tag("date", tags_.date);
    tag("comment", tags_.comment);
    return {};
}

Result<void> SongFile::Writer::put(const SongPacket& p) {
    if (p.duration > 0) frame_duration_ = p.duration;
    const int64_t duration = p.duration > 0 ? p.duration : frame_duration_;
    const SongTimeline::Place place = timeline_.next(p.pts, p.dts, duration);
    AVPacket* pkt = packet_.get();
    // Not reference-counted: the muxer copies what it keeps.
    pkt->data = const_cast<uint8_t*>(p.data.data());
    pkt->size = static_cast<int>(p.data.size());
    pkt->pts = place.pts;
    pkt->dts = place.dts;
    pkt->duration = duration;
    pkt->flags = p.flags;
    pkt->stream_index = 0;
    pkt->pos = -1;
    ffmpeg::api().av_packet_rescale_ts(pkt, part_->time_base(), stream_->time_base);
    // Also adds the bitstream filter a muxer asks for (ADTS headers off
    // AAC for MP4).
    const int err = ffmpeg::api().av_interleaved_write_frame(format_.get(), pkt);
    if (err < 0) return failure(err);
    return {};
}

Result<std::filesystem::path> SongFile::Writer::finish() {
    if (failed_) return *failed_;
    if (finished_) return Error("cannot write song: it is finished");
    finished_ = true;
    if (!started_)
        return failure(held_.empty() ? "no audio in it"
                                     : "its sample rate and channels are unknown");
    if (const int err = ffmpeg::api().av_write_trailer(format_.get()); err < 0 || io_errno_ != 0)
        return failure(err);
    if (facts_.params().codec_id == AV_CODEC_ID_FLAC) ORVANE_TRY(write_flac_total());
    auto named = file_.publish([this](int number) {
        return song_file_name(base_name_, container_.extension, partial, number);
    });
    if (!named) failed_ = named.error();
    return named;
}

Result<void> SongFile::Writer::write_flac_total() {
    const AVRational tb = part_->time_base();
    const int rate = facts_.params().sample_rate;
    const uint64_t samples = static_cast<uint64_t>(std::max<int64_t>(timeline_.end(), 0)) *
                             static_cast<uint64_t>(tb.num) * static_cast<uint64_t>(rate) /
                             static_cast<uint64_t>(tb.den);
    uint8_t head[kFlacHeadBytes];
    if (::pread(file_.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return failure(std::strerror(errno));
    // Left unknown when the muxer wrote something else first.
    if (!set_flac_total(head, samples)) return {};
    if (::pwrite(file_.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return failure(std::strerror(errno));
    return {};
}

Error SongFile::Writer::failure(int err) {
    return failure(io_errno_ != 0 ? std::strerror(io_errno_) : decoder::av_error_text(err));
}

Error SongFile::Writer::failure(const std::string& text) {
    failed_ = Error("cannot write song: " + text);
    return *failed_;
}

int SongFile::Writer::write_bytes(void* self, WriteBuffer buf, int size) {
    auto* w = static_cast<Writer*>(self);
    if (!write_all(w->file_.fd(),
                   {reinterpret_cast<const char*>(buf), static_cast<size_t>(size)})) {
        if (w->io_errno_ == 0) w->io_errno_ = errno;
        return AVERROR(w->io_errno_);
    }
    return size;
}

int64_t SongFile::Writer::seek_bytes(void* self, int64_t offset, int whence) {
    auto* w = static_cast<Writer*>(self);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(w->file_.fd(), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    const off_t at = ::lseek(w->file_.fd(), offset, whence);
    if (at < 0) {
        if (w->io_errno_ == 0) w->io_errno_ = errno;
        return AVERROR(w->io_errno_);
    }
    return at;
}

Result<SongFile> SongFile::create(const std::filesystem::path& dir, const SharedCodecParams& params,
                                  const SongInfo& info) {
    if (auto loaded = ffmpeg::load(); !loaded)
        return Error("cannot write song: " + loaded.error().message);
    auto facts = StreamFacts::of(*params);
    if (!facts) return Error("cannot write song: " + facts.error().message);
    ORVANE_TRY(create_dirs(dir, "song folder"));
    ORVANE_TRY_ASSIGN(PendingFile file, PendingFile::open(dir));
    return SongFile(std::make_unique<Writer>(std::move(file), params, std::move(*facts), info));
}

SongFile::SongFile(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
SongFile::SongFile(SongFile&&) noexcept = default;
SongFile& SongFile::operator=(SongFile&&) noexcept = default;
SongFile::~SongFile() = default;

Result<void> SongFile::write(const SongPacket& packet) { return writer_->write(packet); }

void SongFile::set_partial() { writer_->partial = true; }

Result<std::filesystem::path> SongFile::finish() { return writer_->finish(); }

}  // namespace orvane::audio::timeshift
