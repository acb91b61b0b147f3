/*
 * Runs icecast2 from a generated configuration and feeds its mounts from one ffmpeg process per
 * entry in the feeder list. That list outlives stop(), which clears the processes but keeps the
 * sources, so start() can bring the same mounts back on the same port. Readiness is found by
 * polling: first the port, then the admin mount list until the mount appears. The admin helper
 * turns failure into an empty reply, which its callers read as "not live" or "refused".
 */
#include "tests/support/icecast.hpp"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The ffmpeg arguments that encode a tone for one codec, ending with the
// output format and the content type Icecast announces.
std::vector<std::string> codec_args(const ToneSource& s) {
    if (s.codec == "mp3")
        return {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-content_type", "audio/mpeg"};
    if (s.codec == "aac")
        return {"-c:a", "aac", "-b:a", "128k", "-f", "adts", "-content_type", "audio/aac"};
    if (s.codec == "vorbis")
        return {"-c:a", "libvorbis", "-b:a",          "128k",
                "-f",   "ogg",       "-content_type", "application/ogg"};
    if (s.codec == "opus")
        return {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg", "-content_type", "audio/ogg"};
    throw std::runtime_error("unknown codec " + s.codec);
}

}  // namespace

std::string url_encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep std::isalnum within its valid range and make the shift yield 0..15. A
    // slash (0x2F) gives hex[2] and hex[15], so "%2F".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

IcecastServer::IcecastServer(size_t metaint) {
    // Icecast refuses to run as root, so it runs as nobody, which must be
    // able to write its logs into the folder.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    // Chosen before the configuration is written, since that holds the port. Neither is redone
    // later, so URLs handed out stay valid over a restart.
    port_ = free_port();
    write_config(metaint);
    launch_server(std::chrono::milliseconds(2000));
}

IcecastServer::~IcecastServer() { stop(); }

void IcecastServer::launch_server(std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {"icecast2", "-c", (dir_ / "icecast.xml").string()};
    // setpriv goes in front of the icecast2 command and runs it after dropping root; for other
    // users the command stays as it is.
    if (::geteuid() == 0)
        argv.insert(argv.begin(),
                    {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    server_ = std::make_unique<BackgroundProcess>(argv, ProcessOptions{}, dir_ / "stdout.log");
    if (!wait_for_port(port_, timeout))
        throw std::runtime_error("icecast did not start: " + error_log());
}

void IcecastServer::stop() {
    // The server first: its listeners see it go, not their mount end.
    if (server_) server_->stop(SIGKILL, std::chrono::milliseconds(2000));
    // The null pointer is what running() and start() look at, so it must be cleared for a restart
    // to do anything.
    server_.reset();
    // Entries stay in the list with a null process; start() launches a new one for each.
    for (auto& f : feeders_) {
        if (f.process) f.process->stop(SIGKILL, std::chrono::milliseconds(1000));
        f.process.reset();
    }
}

void IcecastServer::start(std::chrono::milliseconds timeout) {
    // Starting a running server leaves it and its sources alone.
    if (server_) return;
    // One deadline covers the whole start: time the server takes to open its port is taken from
    // what the mounts have left.
    const auto deadline = Clock::now() + timeout;
    launch_server(timeout);
    // Every source at once: they start side by side rather than in turn.
    for (auto& f : feeders_) launch_feeder(f);
    for (const auto& f : feeders_) wait_live(f.source.mount, deadline);
}

void IcecastServer::write_config(size_t metaint) const {
    const std::string dir = dir_.path().string();
    std::ofstream out(dir_ / "icecast.xml");
    // The default mount entry applies the metadata interval to mounts that have no entry of their
    // own, so sources can pick any name. The log folder is the one error_log() reads from.
    out << "<icecast>\n"
        << "  <location>test</location><admin>test@localhost</admin>\n"
        << "  <limits><clients>50</clients><sources>8</sources><queue-size>524288</queue-size>\n"
        << "    <client-timeout>10</client-timeout><header-timeout>5</header-timeout>\n"
        << "    <source-timeout>5</source-timeout>\n"
        << "    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>\n"
        << "  <authentication><source-password>" << source_password_ << "</source-password>\n"
        << "    <relay-password>" << source_password_ << "</relay-password>\n"
        << "    <admin-user>admin</admin-user><admin-password>" << admin_password_
        << "</admin-password></authentication>\n"
        << "  <hostname>127.0.0.1</hostname>\n"
        << "  <listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address>"
        << "</listen-socket>\n"
        << "  <mount type=\"default\"><mp3-metadata-interval>" << metaint
        << "</mp3-metadata-interval></mount>\n"
        << "  <fileserve>0</fileserve>\n"
        << "  <paths><basedir>" << dir << "</basedir><logdir>" << dir << "</logdir>\n"
        << "    <webroot>/usr/share/icecast2/web</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        << "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
        << "<loglevel>3</loglevel></logging>\n"
        << "  <security><chroot>0</chroot></security>\n"
        << "</icecast>\n";
    if (!out) throw std::runtime_error("cannot write the icecast configuration");
}

std::string IcecastServer::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

void IcecastServer::feed(const ToneSource& s, std::chrono::milliseconds timeout) {
    // The source is copied into the list so that a restart can feed it again after the caller's
    // object is gone.
    feeders_.push_back({s, nullptr});
    launch_feeder(feeders_.back());
    wait_live(s.mount, Clock::now() + timeout);
}

void IcecastServer::launch_feeder(Feeder& f) const {
    const ToneSource& s = f.source;
    // One expression per channel: letting ffmpeg up-mix a mono tone would
    // lower its level by 3.5 dB.
    std::ostringstream tone;
    // Two channels at the default tone give
    // "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100"; the bar separates channels. A
    // channel count of 0 is treated as 1.
    tone << "aevalsrc=";
    for (unsigned c = 0; c < std::max(1u, s.channels); ++c)
        tone << (c ? "|" : "") << s.amplitude << "*sin(2*PI*" << s.frequency << "*t)";
    tone << ":s=" << s.sample_rate;
    // Replaces the whole tone expression, so frequency, amplitude, rate and channels have no
    // effect on a custom graph.
    if (!s.graph.empty()) tone.str(s.graph);
    // -re reads the graph at its own speed; without it ffmpeg would send audio as fast as it can
    // encode.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-re",    "-f",       "lavfi",        "-i",        tone.str()};
    for (auto& a : codec_args(s)) argv.push_back(a);
    // The output address must come last, because ffmpeg applies the codec and format options to
    // the output that follows them.
    argv.push_back("icecast://source:" + source_password_ + "@127.0.0.1:" + std::to_string(port_) +
                   s.mount);
    // Encoding the slash keeps the log a single file in the folder: "/mp3" becomes
    // "ffmpeg%2Fmp3.log".
    const std::string log = "ffmpeg" + url_encode(s.mount) + ".log";
    f.process = std::make_unique<BackgroundProcess>(argv, ProcessOptions{}, dir_ / log);
}

// The mount is looked up before the clock, so one that is already live passes even when the
// deadline is over.
void IcecastServer::wait_live(const std::string& mount, Clock::time_point deadline) const {
    while (!mount_live(mount)) {
        if (Clock::now() > deadline)
            throw std::runtime_error("mount " + mount + " did not go live: " + error_log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void IcecastServer::stop_feed(const std::string& mount) {
    for (auto it = feeders_.begin(); it != feeders_.end(); ++it) {
        if (it->source.mount != mount) continue;
        if (it->process) it->process->stop(SIGKILL, std::chrono::milliseconds(1000));
        // Erasing the entry keeps start() from feeding this mount again. It also invalidates the
        // iterator, so the loop must end here. An unknown mount falls through with nothing done.
        feeders_.erase(it);
        return;
    }
}

std::string IcecastServer::admin_get(const std::string& path_and_query) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(2));
    client.set_basic_auth("admin", admin_password_);
    auto res = client.Get(path_and_query);
    // No connection, a timeout and any status but 200 all give an empty string, in which the
    // callers' searches find nothing.
    if (!res || res->status != 200) return {};
    return res->body;
}

bool IcecastServer::mount_live(const std::string& mount) const {
    // The closing quote is part of the search, so "/mp3" does not match a mount called "/mp3-low".
    return admin_get("/admin/listmounts").find("mount=\"" + mount + "\"") != std::string::npos;
}

bool IcecastServer::set_title(const std::string& mount, const std::string& title) const {
    // Both values are encoded so that a space or an ampersand in a title stays inside the song
    // parameter instead of starting another one.
    const std::string reply = admin_get("/admin/metadata?mount=" + url_encode(mount) +
                                        "&mode=updinfo&song=" + url_encode(title));
    // The reply's own return value decides, as a 200 status alone does not show that the title was
    // taken.
    return reply.find("<return>1</return>") != std::string::npos;
}

std::string IcecastServer::error_log() const {
    std::ifstream in(dir_ / "error.log");
    std::ostringstream ss;
    // A log that does not exist yet inserts nothing, and the result is an empty string.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace orvane::testing
