// Kept songs written from real media: a tone file per codec a station
// sends, made with ffmpeg, demuxed as the player demuxes a stream, four
// seconds of its packets copied into a SongFile, and the file read back
// with ffprobe (container, codec, length, tags) and decoded with ffmpeg
// (the tone). Then the file's life: names that clash, partial songs, a
// folder that cannot be written, a disk that fills, a song dropped
// half-written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/audio/timeshift/pending_file.hpp"
#include "app/audio/timeshift/song_file.hpp"
#include "core/util/file.hpp"
#include "core/util/limits.hpp"
#include "tests/support/mpegts.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio::timeshift {
namespace {

namespace fs = std::filesystem;
namespace tone = orvane::testing::tone;
using namespace std::chrono_literals;
using ::orvane::testing::files_in;
using json = nlohmann::json;

struct Kind {
    std::string name;
    int rate;
    std::vector<std::string> encode;  // ffmpeg's output options
    std::string extension;            // of the kept file
    std::string format;               // ffprobe's format_name of it
    std::string codec;                // ffprobe's codec_name
    double freq;                      // of its tone
    // A packet's length where the container states none (raw AAC, most
    // MPEG-TS packets), to find the packets between two times.
    double unstated_seconds = 0;
    // Cut into HLS segments with timed ID3, from the ADTS file.
    bool hls = false;
};

const std::vector<Kind>& kinds() {
    constexpr double kAacFrame = 1024.0 / 44100;
    static const std::vector<Kind> all = {
        {"mp3",
         44100,
         {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"},
         "mp3",
         "mp3",
         "mp3",
         440},
        {"adts",
         44100,
         {"-c:a", "aac", "-b:a", "128k", "-f", "adts"},
         "m4a",
         "mov,mp4,m4a,3gp,3g2,mj2",
         "aac",
         520,
         kAacFrame},
        {"opus", 48000, {"-c:a", "libopus", "-f", "ogg"}, "opus", "ogg", "opus", 590},
        {"vorbis", 44100, {"-c:a", "libvorbis", "-f", "ogg"}, "ogg", "ogg", "vorbis", 660},
        // ffmpeg's own MPEG-TS: several AAC frames to a PES packet.
        {"mpegts",
         44100,
         {"-c:a", "aac", "-b:a", "128k", "-f", "mpegts"},
         "m4a",
         "mov,mp4,m4a,3gp,3g2,mj2",
         "aac",
         700,
         kAacFrame},
        // As HLS packagers cut it: a frame to a PES packet, an ID3 stream beside.
        {"hls",
         44100,
         {"-c:a", "aac", "-b:a", "128k", "-f", "adts"},
         "m4a",
         "mov,mp4,m4a,3gp,3g2,mj2",
         "aac",
         780,
         kAacFrame,
         true},
        {"flac", 44100, {"-c:a", "flac", "-f", "flac"}, "flac", "flac", "flac", 880},
        // Any other codec goes into Matroska.
        {"mp2",
         44100,
         {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"},
         "mka",
         "matroska,webm",
         "mp2",
         990},
    };
    return all;
}

std::string bytes_of(const fs::path& path) { return orvane::read_file(path).value_or(""); }

// Eight seconds of the kind's tone (peak 0.5 in both channels).
fs::path make_media(const fs::path& dir, const Kind& kind) {
    const fs::path out = dir / (kind.name + ".src");
    auto argv = testing::tone::sine_command(kind.freq, kind.rate, 8, true, kind.encode);
    argv.push_back(out.string());
    auto r = testing::run_process(argv, {.timeout = 60s});
    EXPECT_EQ(r.exit_code, 0) << kind.name << ": " << r.err;
    if (kind.hls) {
        std::string ts;
        const std::vector<std::string> tags = {testing::id3_title_tag("One"), "",
                                               testing::id3_title_tag("Two")};
        for (const auto& segment : testing::mpegts_segments(bytes_of(out), 86, tags)) ts += segment;
        std::ofstream(out, std::ios::binary | std::ios::trunc) << ts;
    }
    return out;
}

struct Packet {
    std::vector<uint8_t> data;
    int64_t pts, dts, duration;
    int flags;
    double at;  // seconds from the file's start
};

// The first audio stream's parameters and packets, read as the player's
// decoder reads a stream: no stream-info pass, so what the container leaves
// to its frames stays unsaid.
struct Source {
    SharedCodecParams params;
    std::vector<Packet> packets;
};

Source demux(const fs::path& path, const Kind& kind) {
    Source src;
    auto loaded = ffmpeg::load();
    if (!loaded) {
        ADD_FAILURE() << loaded.error().message;
        return src;
    }
    const auto& av = ffmpeg::api();
    AVFormatContext* ctx = nullptr;
    if (av.avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return src;
    }
    int index = -1;
    for (unsigned i = 0; i < ctx->nb_streams && index < 0; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) index = int(i);
    EXPECT_GE(index, 0) << kind.name;
    if (index < 0) {
        av.avformat_close_input(&ctx);
        return src;
    }
    const AVStream& st = *ctx->streams[index];
    auto params = CodecParams::copy_of(*st.codecpar, st.time_base);
    EXPECT_TRUE(params) << kind.name;
    if (params) src.params = *params;
    const double tb = av_q2d(st.time_base);
    AVPacket* pkt = av.av_packet_alloc();
    double next = 0;
    while (av.av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            const int64_t own = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const double at = own != AV_NOPTS_VALUE ? own * tb : next;
            src.packets.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), pkt->pts,
                                   pkt->dts, pkt->duration, pkt->flags, at});
            next = at + (pkt->duration > 0 ? pkt->duration * tb : kind.unstated_seconds);
        }
        av.av_packet_unref(pkt);
    }
    av.av_packet_free(&pkt);
    av.avformat_close_input(&ctx);
    // Times from the first packet: MPEG-TS starts wherever its clock was.
    if (!src.packets.empty()) {
        const double first = src.packets.front().at;
        for (auto& p : src.packets) p.at -= first;
    }
    return src;
}

SongPacket view(const Packet& p) { return {p.data, p.pts, p.dts, p.duration, p.flags}; }

int64_t shifted(int64_t ts, int64_t by) { return ts == AV_NOPTS_VALUE ? ts : ts - by; }

// Writes the packets from `from` to `to` seconds into a song in `dir`.
// From `restart` seconds on, the packets' timestamps start again from 0, as
// a new connection's do.
Result<fs::path> keep(const Source& src, const fs::path& dir, const SongInfo& info,
                      double from = 2.0, double to = 6.0, double restart = 1e9) {
    ORVANE_TRY_ASSIGN(SongFile song, SongFile::create(dir, src.params, info));
    std::optional<int64_t> restart_by;
    for (const Packet& p : src.packets) {
        if (p.at < from || p.at >= to) continue;
        SongPacket packet = view(p);
        if (p.at >= restart) {
            if (!restart_by && p.dts != AV_NOPTS_VALUE) restart_by = p.dts;
            packet.pts = shifted(p.pts, restart_by.value_or(0));
            packet.dts = shifted(p.dts, restart_by.value_or(0));
        }
        ORVANE_TRY(song.write(packet));
    }
    return song.finish();
}

json probe(const fs::path& path) {
    auto r = testing::run_process(
        {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

// The file's tags, wherever the container keeps them (Ogg per stream), by
// lower-case name.
std::map<std::string, std::string> tags_of(const json& info) {
    std::map<std::string, std::string> tags;
    auto add = [&](const json& from) {
        if (!from.is_object()) return;
        for (const auto& [key, value] : from.items()) {
            std::string k = key;
            for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (value.is_string()) tags[k] = value.get<std::string>();
        }
    };
    add(info["format"].value("tags", json()));
    if (info["streams"].is_array() && !info["streams"].empty())
        add(info["streams"][0].value("tags", json()));
    return tags;
}

// Checks the kept file: its container, codec and length, and the tone
// heard through it, unbroken.
void expect_song(const fs::path& path, const Kind& kind, double seconds) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(path.extension(), "." + kind.extension);
    const json info = probe(path);
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["format"].value("format_name", ""), kind.format);
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0].value("codec_name", ""), kind.codec);
    EXPECT_EQ(info["streams"][0].value("sample_rate", ""), std::to_string(kind.rate));
    EXPECT_EQ(info["streams"][0].value("channels", 0), 2);
    EXPECT_NEAR(std::stod(info["format"].value("duration", "0")), seconds, 0.3);

    const std::vector<float> samples = orvane::testing::tone::decode_first_channel(path);
    EXPECT_NEAR(samples.size() / 48000.0, seconds, 0.3);
    ASSERT_GT(samples.size(), 48000u);
    // Past the first frames, which a cut stream's decoder starts up on.
    const std::span<const float> body(samples.data() + 9600, samples.size() - 19200);
    EXPECT_NEAR(tone::dominant_frequency(body.subspan(0, 48000), 48000), kind.freq, 2.0);
    EXPECT_NEAR(tone::amplitude(body, 48000, kind.freq), 0.5, 0.1);
    EXPECT_LT(tone::longest_silence_ms(body, 48000), 20.0);
}

std::string local_date(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

class SongFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new testing::TempDir;
        sources_ = new std::map<std::string, Source>;
        for (const Kind& kind : kinds())
            (*sources_)[kind.name] = demux(make_media(media_->path(), kind), kind);
    }
    static void TearDownTestSuite() {
        delete sources_;
        delete media_;
    }
    static const Source& source(const std::string& name) { return sources_->at(name); }
    static const Kind& kind(const std::string& name) {
        for (const Kind& k : kinds())
            if (k.name == name) return k;
        throw std::logic_error("no kind " + name);
    }

    SongInfo info(std::optional<std::string> title = "Tone Artist - Tone \xC3\x9Cnicode") const {
        return {std::move(title), "Test FM", "http://127.0.0.1/test", started_, false};
    }

    const std::chrono::system_clock::time_point started_ =
        std::chrono::system_clock::time_point(std::chrono::seconds(1714564800));  // 2024-05-01
    testing::TempDir dir_;

    static testing::TempDir* media_;
    static std::map<std::string, Source>* sources_;
};
testing::TempDir* SongFileTest::media_ = nullptr;
std::map<std::string, Source>* SongFileTest::sources_ = nullptr;

TEST_F(SongFileTest, EveryCodecIsKeptInItsOwnContainerWithItsTags) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const Source& src = source(k.name);
        ASSERT_GT(src.packets.size(), 50u);
        const fs::path dir = dir_ / k.name;
        auto kept = keep(src, dir, info());
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(*kept, dir / ("Tone Artist - Tone \xC3\x9Cnicode." + k.extension));
        EXPECT_EQ(files_in(dir), std::vector<std::string>{kept->filename()});
        expect_song(*kept, k, 4.0);
        auto tags = tags_of(probe(*kept));
        EXPECT_EQ(tags["title"], "Tone \xC3\x9Cnicode");
        EXPECT_EQ(tags["artist"], "Tone Artist");
        EXPECT_EQ(tags["album"], "Test FM");
        EXPECT_EQ(tags["date"], local_date(started_));
        EXPECT_EQ(tags["comment"], "http://127.0.0.1/test");
    }
}

TEST_F(SongFileTest, TimestampsThatStartAgainHalfWayLeaveNoGap) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto kept = keep(source(k.name), dir_ / k.name, info(), 2.0, 6.0, 4.0);
        ASSERT_TRUE(kept) << kept.error().message;
        expect_song(*kept, k, 4.0);
    }
}

TEST_F(SongFileTest, AHostileTitleStaysInTheFolderAndOutOfTheTags) {
    const Kind& k = kind("mp3");
    auto kept = keep(source("mp3"), dir_.path(), info("../../etc/passwd\x1b[2J"));
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>{"_.._etc_passwd[2J.mp3"});
    expect_song(*kept, k, 4.0);
    EXPECT_EQ(tags_of(probe(*kept))["title"], "../../etc/passwd\uFFFD[2J");
}

TEST_F(SongFileTest, NoTitleNamesTheSongAfterTheStationAndItsStart) {
    auto kept = keep(source("opus"), dir_.path(), info(std::nullopt));
    ASSERT_TRUE(kept) << kept.error().message;
    const std::string name = kept->filename();
    // "Test FM YYYY-MM-DD HH-MM.opus" in the local time zone.
    EXPECT_EQ(name.rfind("Test FM " + local_date(started_) + " ", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("Test FM 2024-05-01 12-00.opus").size()) << name;
}

TEST_F(SongFileTest, ClashingNamesGetNumbersAndNothingIsReplaced) {
    struct Step {
        bool partial_from_start;
        bool partial_at_end;
        std::string name;
    };
    const std::vector<Step> steps = {
        {false, false, "Same.m4a"},          {false, false, "Same (2).m4a"},
        {false, true, "Same (partial).m4a"}, {true, false, "Same (partial) (2).m4a"},
        {false, false, "Same (3).m4a"},
    };
    std::map<fs::path, std::string> written;
    for (const Step& step : steps) {
        SongInfo song = info("Same");
        song.partial = step.partial_from_start;
        auto created = SongFile::create(dir_.path(), source("adts").params, song);
        ASSERT_TRUE(created) << created.error().message;
        SongFile file = std::move(*created);
        for (const Packet& p : source("adts").packets)
            if (p.at >= 1.0 && p.at < 3.0) {
                ASSERT_TRUE(file.write(view(p)));
            }
        if (step.partial_at_end) file.set_partial();
        auto kept = file.finish();
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(kept->filename(), step.name);
        written[*kept] = bytes_of(*kept);
    }
    // Every file as it was written, none written over.
    EXPECT_EQ(files_in(dir_.path()).size(), steps.size());
    for (const auto& [path, bytes] : written) EXPECT_EQ(bytes_of(path), bytes) << path;
    expect_song(dir_ / "Same.m4a", kind("adts"), 2.0);
}

TEST_F(SongFileTest, NothingIsThereUntilTheSongIsFinished) {
    const fs::path dir = dir_ / "songs";
    {
        auto created = SongFile::create(dir, source("vorbis").params, info());
        ASSERT_TRUE(created) << created.error().message;
        SongFile file = std::move(*created);
        for (const Packet& p : source("vorbis").packets) ASSERT_TRUE(file.write(view(p)));
        // The folder was made; the song in it has no name yet.
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(files_in(dir).empty());
        // Dropped unfinished.
    }
    EXPECT_TRUE(files_in(dir).empty());

    // A song without a packet is no file either.
    auto created = SongFile::create(dir, source("vorbis").params, info());
    ASSERT_TRUE(created) << created.error().message;
    auto kept = created->finish();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message, "cannot write song: no audio in it");
    EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(SongFileTest, AFolderWhereAFileIsIsAnError) {
    std::ofstream(dir_ / "file") << "x";
    auto under_file = SongFile::create(dir_ / "file" / "songs", source("mp3").params, info());
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().message,
              "cannot create song folder " + (dir_ / "file" / "songs").string() + ": File exists");
    EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>{"file"});
}

TEST_F(SongFileTest, AFolderWithoutWritePermissionIsAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    auto in_locked = SongFile::create(locked, source("mp3").params, info());
    ::chmod(locked.c_str(), 0755);
    ASSERT_FALSE(in_locked);
    EXPECT_EQ(in_locked.error().message,
              "cannot write song in " + locked.string() + ": Permission denied");
    EXPECT_TRUE(files_in(locked).empty());
}

TEST_F(SongFileTest, AFullDiskIsAnErrorAndLeavesNothing) {
    // The file-size limit stands in for a full disk: a write past it fails
    // as one on a full disk does, with its own text.
    auto created = SongFile::create(dir_.path(), source("flac").params, info());
    ASSERT_TRUE(created) << created.error().message;
    SongFile file = std::move(*created);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 32 * 1024;
    auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::optional<Error> failed;
    for (const Packet& p : source("flac").packets) {
        if (auto r = file.write(view(p)); !r) {
            failed = r.error();
            break;
        }
    }
    if (!failed)
        if (auto r = file.finish(); !r) failed = r.error();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "cannot write song: File too large");
    // It stays failed, and leaves nothing.
    auto again = file.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "cannot write song: File too large");
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

// Packets that never let the format be learnt are held only so far: by
// count, and by their bytes together, so large ones cannot pin much memory.
TEST_F(SongFileTest, PacketsThatNeverTellTheFormatAreHeldWithinABound) {
    struct Case {
        const char* what;
        size_t bytes;    // of each packet
        int refused_at;  // the write that fails
    };
    for (const Case& c : {Case{"small", 100, 64}, Case{"large", 6 << 20, 3}}) {
        SCOPED_TRACE(c.what);
        auto created = SongFile::create(dir_.path(), source("mp3").params, info());
        ASSERT_TRUE(created) << created.error().message;
        const std::vector<uint8_t> noise(c.bytes, 0);
        int writes = 0;
        Result<void> put;
        while (put && writes < 100) {
            ++writes;
            put = created->write({noise, writes, writes, 1152, AV_PKT_FLAG_KEY});
        }
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().message,
                  "cannot write song: its sample rate and channels are unknown");
        EXPECT_EQ(writes, c.refused_at);
    }
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

// Where a file system has no unnamed files: a hidden name while written,
// renamed without replacing.
TEST(PendingFile, EachKindIsNamedOnlyAtTheEndAndNeverReplaces) {
    for (auto kind : {PendingFile::Kind::Unnamed, PendingFile::Kind::Hidden}) {
        SCOPED_TRACE(kind == PendingFile::Kind::Unnamed ? "unnamed" : "hidden");
        testing::TempDir dir;
        std::ofstream(dir / "Song.mp3") << "first";
        auto name = [](int n) {
            return n == 1 ? std::string("Song.mp3") : "Song (" + std::to_string(n) + ").mp3";
        };
        {
            auto opened = PendingFile::open(dir.path(), kind);
            ASSERT_TRUE(opened) << opened.error().message;
            PendingFile file = std::move(*opened);
            EXPECT_EQ(file.unnamed(), kind == PendingFile::Kind::Unnamed);
            ASSERT_EQ(::write(file.fd(), "second", 6), 6);
            const auto during = files_in(dir.path());
            EXPECT_EQ(during.size(), kind == PendingFile::Kind::Unnamed ? 1u : 2u);
            for (const auto& n : during) EXPECT_TRUE(n == "Song.mp3" || n.front() == '.') << n;
            auto named = file.publish(name);
            ASSERT_TRUE(named) << named.error().message;
            EXPECT_EQ(*named, dir / "Song (2).mp3");
            EXPECT_FALSE(file.publish(name));
        }
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Song (2).mp3", "Song.mp3"}));
        EXPECT_EQ(bytes_of(dir / "Song.mp3"), "first");
        EXPECT_EQ(bytes_of(dir / "Song (2).mp3"), "second");
        {
            auto opened = PendingFile::open(dir.path(), kind);
            ASSERT_TRUE(opened) << opened.error().message;
            ASSERT_EQ(::write(opened->fd(), "dropped", 7), 7);
        }
        EXPECT_EQ(files_in(dir.path()).size(), 2u);
    }
}

TEST(PendingFile, NamesRunOutAtTheCap) {
    testing::TempDir dir;
    auto opened = PendingFile::open(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
    std::ofstream(dir / "Same.mp3") << "x";
    // Every number is taken: the name given is always the one there.
    auto named = opened->publish([](int) { return std::string("Same.mp3"); });
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message,
              "cannot name song Same.mp3: " + std::to_string(limits::kSongNameNumbers) +
                  " files of that name are there already");
    // Nor is anything but one plain name accepted.
    for (std::string bad : {"", ".", "..", "a/b", "../up"}) {
        auto refused = opened->publish([&](int) { return bad; });
        EXPECT_FALSE(refused) << bad;
    }
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"Same.mp3"});
}

}  // namespace
}  // namespace orvane::audio::timeshift
