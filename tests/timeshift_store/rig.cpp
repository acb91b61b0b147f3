#include "tests/timeshift_store/rig.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orvane::audio::timeshift::rig {

namespace fs = std::filesystem;

SharedCodecParams mp3_params() {
    static const bool loaded = [] {
        auto api = ffmpeg::load();
        EXPECT_TRUE(api) << api.error().message;
        return static_cast<bool>(api);
    }();
    if (!loaded) return nullptr;
    AVCodecParameters* par = ffmpeg::api().avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_MP3;
    par->sample_rate = 44100;
    par->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
    par->ch_layout.nb_channels = 2;
    par->ch_layout.u.mask = AV_CH_LAYOUT_STEREO;
    auto made = CodecParams::copy_of(*par, kTimeBase);
    ffmpeg::api().avcodec_parameters_free(&par);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : nullptr;
}

StoredPacket packet(int64_t n, size_t size) {
    StoredPacket p;
    p.pts = p.dts = n * kFrameTicks;
    p.duration = kFrameTicks;
    p.flags = 1;
    p.skip_start = n == 0 ? 1105 : 0;
    p.skip_end = 0;
    p.data.resize(std::max(size, sizeof n));
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(n * 7 + i);
    std::memcpy(p.data.data(), &n, sizeof n);
    return p;
}

int64_t number_of(const StoredPacket& p) {
    int64_t n = -1;
    if (p.data.size() >= sizeof n) std::memcpy(&n, p.data.data(), sizeof n);
    return n;
}

Station::Station(StoreOptions options) : store(std::move(options), channel.tx) {}

uint32_t Station::connect() {
    sent = 0;
    return store.add_part(mp3_params(), false);
}

void Station::send(int64_t count, std::optional<std::string> title, bool joined, size_t size) {
    for (int64_t i = 0; i < count; ++i, ++sent)
        store.append(packet(sent, size), i == 0 ? title : std::nullopt, joined);
}

Take Station::take(std::chrono::milliseconds limit) {
    std::stop_source give_up;
    std::jthread watchdog([&](std::stop_token done) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait_for(lock, done, limit, [] { return false; });
        if (!done.stop_requested()) give_up.request_stop();
    });
    return store.next(give_up.get_token());
}

std::vector<StoredPacket> Station::packets(size_t count) {
    std::vector<StoredPacket> out;
    for (size_t i = 0; i < count; ++i) {
        Take t = take();
        auto* p = std::get_if<take::Packet>(&t);
        if (p == nullptr) {
            ADD_FAILURE() << "take " << i << " of " << count << ": " << describe(t);
            break;
        }
        out.push_back(std::move(p->packet));
    }
    return out;
}

std::vector<EngineNotice> Station::notices() {
    std::vector<EngineNotice> out;
    while (auto n = channel.rx.try_recv()) out.push_back(std::move(*n));
    return out;
}

std::string describe(const Take& t) {
    struct {
        std::string operator()(const take::Packet& p) const {
            return "Packet " + std::to_string(number_of(p.packet)) + " at " +
                   std::to_string(p.packet.at_us);
        }
        std::string operator()(const take::Jumped& j) const {
            return "Jumped{" + std::to_string(j.target_us) + ", " + (j.seek ? "seek" : "lost") +
                   "}";
        }
        std::string operator()(const take::End&) const { return "End"; }
        std::string operator()(const take::Stopped&) const { return "Stopped (nothing came)"; }
        std::string operator()(const take::Report& r) const {
            return "Report " + to_text(r.status);
        }
    } text;
    return std::visit(text, t);
}

SmallDisk::SmallDisk(uint64_t bytes) {
    fs::create_directories(path());
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path().c_str(), "tmpfs", 0, size.c_str()) == 0)
        mounted_ = true;
    else
        reason_ = "cannot mount a tmpfs (" + std::string(std::strerror(errno)) + ")";
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

std::vector<std::string> open_files_in(const fs::path& folder) {
    std::vector<std::string> out;
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        if (!link_ec && target.string().starts_with(prefix)) out.push_back(target.string());
    }
    return out;
}

}  // namespace orvane::audio::timeshift::rig
