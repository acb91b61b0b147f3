/*
 * Writes an ALSA configuration whose default PCM pipes played samples through pv into a raw file,
 * and reads that file back as floats. The AlsaCapture constructor writes the configuration; it
 * takes effect once ALSA_CONFIG_PATH names it, in this process through activate() or in a child
 * given the entry from env(). The variable is process-wide state: AlsaCapture and ScopedAlsaConfig
 * each save the value they found and put it back on destruction, so overlapping objects must be
 * destroyed in the reverse order of setting it.
 */
#include "tests/support/alsa_capture.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::testing {
namespace {

constexpr const char* kVar = "ALSA_CONFIG_PATH";

// The one check after the write also catches a failed open, because output to a failed stream
// leaves it failed.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// An unset variable gives nullopt and an empty one gives "", so restore_env() can tell whether to
// unset or set it.
std::optional<std::string> current_env() {
    const char* v = std::getenv(kVar);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

void restore_env(const std::optional<std::string>& previous) {
    if (previous)
        ::setenv(kVar, previous->c_str(), 1);
    else
        ::unsetenv(kVar);
}

// ALSA expands %-sequences in the file name and the path sits inside a double
// quoted ALSA string and a single-quoted shell word.
void check_path(const std::filesystem::path& p) {
    for (char c : p.string()) {
        if (c == '%' || c == '"' || c == '\'' || c == '\\')
            throw std::runtime_error("unsupported character in capture path " + p.string());
    }
}

std::string capture_config(const std::filesystem::path& recording, const CaptureFormat& f) {
    // A float sample takes 4 bytes, so 48000 Hz in stereo gives 48000 * 2 * 4 = 384000 bytes per
    // second.
    const unsigned bytes_per_second = f.rate * f.channels * 4;
    std::ostringstream file_pcm;
    file_pcm << "{\n"
             << "    type file\n"
             << "    slave.pcm { type null }\n"
             // pv's error output goes nowhere: seeing a terminal there, it would save
             // the terminal settings at start and write them back at exit, undoing
             // the restore of a full-screen program under test.
             << "    file \"| exec pv -q -L " << bytes_per_second << " 2>/dev/null "
             << (f.append ? ">>" : ">") << " '" << recording.string() << "'\"\n"
             << "    format \"raw\"\n"
             << "}";
    std::ostringstream out;
    out << "# Records the default PCM into a raw float file, paced at real time.\n";
    // Without the plug wrapper the player must itself open float at this rate and channel count.
    // The pacing counts bytes, so 16-bit stereo at 48000 Hz would run at twice real time.
    if (f.convert) {
        out << "pcm.!default {\n"
            << "  type plug\n"
            << "  slave {\n"
            << "    pcm " << file_pcm.str() << "\n"
            << "    format FLOAT_LE\n"
            << "    rate " << f.rate << "\n"
            << "    channels " << f.channels << "\n"
            << "  }\n"
            << "}\n";
    } else {
        out << "pcm.!default " << file_pcm.str() << "\n";
    }
    return out.str();
}

}  // namespace

AlsaCapture::AlsaCapture(const std::filesystem::path& dir, CaptureFormat format)
    : config_(dir / "alsa-capture.conf"), recording_(dir / "capture.raw"), format_(format) {
    // Checked before anything is written, so a rejected path leaves no configuration behind.
    check_path(recording_);
    write_text(config_, capture_config(recording_, format_));
}

AlsaCapture::~AlsaCapture() {
    if (activated_) restore_env(previous_);
}

void AlsaCapture::activate() {
    // A second call must not save again: it would store this object's own path as the value to
    // restore.
    if (!activated_) previous_ = current_env();
    activated_ = true;
    ::setenv(kVar, config_.c_str(), 1);
}

std::map<std::string, std::optional<std::string>> AlsaCapture::env() const {
    return {{kVar, config_.string()}};
}

std::vector<float> AlsaCapture::samples() const {
    std::ifstream f(recording_, std::ios::binary);
    // A recording that does not exist yet reads as no bytes and gives an empty vector.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The division drops a sample still being written: 10 bytes give 2 floats and the last 2 bytes
    // are left out.
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

size_t AlsaCapture::sample_count() const {
    // The error_code overload does not throw for a missing file, which counts as 0 samples.
    std::error_code ec;
    auto size = std::filesystem::file_size(recording_, ec);
    return ec ? 0 : static_cast<size_t>(size / sizeof(float));
}

std::filesystem::path write_missing_card_config(const std::filesystem::path& dir) {
    auto path = dir / "alsa-missing-card.conf";
    write_text(path,
               "# The default PCM names a sound card that is not there.\n"
               "pcm.!default {\n"
               "  type hw\n"
               "  card 29\n"
               "  device 0\n"
               "}\n");
    return path;
}

ScopedAlsaConfig::ScopedAlsaConfig(const std::filesystem::path& config) : previous_(current_env()) {
    ::setenv(kVar, config.c_str(), 1);
}

ScopedAlsaConfig::~ScopedAlsaConfig() { restore_env(previous_); }

}  // namespace orvane::testing
