#pragma once
// A test-only ALSA setup that records what a program plays. The configuration
// makes the default PCM a "file" plugin over a null device: the samples go
// through a pipe into `pv`, which paces them at the real byte rate of the
// stream, into a raw file of 32-bit float samples. ALSA_CONFIG_PATH names the
// configuration, so nothing of the system's sound setup is used.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct CaptureFormat {
    unsigned rate = 48000;
    unsigned channels = 2;
    // When set, the default PCM converts whatever the player asks for into
    // float samples at `rate` and `channels` (for players that do not ask for
    // float themselves); the recording is always in this format.
    bool convert = false;
    // Each opening of the device appends to the recording instead of
    // starting it anew (for a player that closes and reopens the device).
    bool append = false;
};

class AlsaCapture {
public:
    // Writes the configuration into `dir` (which must outlive this object);
    // the recording is `dir`/capture.raw.
    explicit AlsaCapture(const std::filesystem::path& dir, CaptureFormat format = {});
    // Restores ALSA_CONFIG_PATH when this object had set it.
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    // Points this process's ALSA at the configuration.
    void activate();
    // The environment a child process needs to play into the recording.
    std::map<std::string, std::optional<std::string>> env() const;

    const std::filesystem::path& config_path() const { return config_; }
    const std::filesystem::path& recording_path() const { return recording_; }
    const CaptureFormat& format() const { return format_; }

    // Every sample recorded so far (whole samples only).
    std::vector<float> samples() const;
    // Samples recorded so far.
    size_t sample_count() const;

private:
    std::filesystem::path config_;
    std::filesystem::path recording_;
    CaptureFormat format_;
    bool activated_ = false;
    std::optional<std::string> previous_;
};

// Writes into `dir` an ALSA configuration whose default PCM names a sound
// card that does not exist, and returns its path.
std::filesystem::path write_missing_card_config(const std::filesystem::path& dir);

// Sets ALSA_CONFIG_PATH for this process for as long as the object lives.
class ScopedAlsaConfig {
public:
    explicit ScopedAlsaConfig(const std::filesystem::path& config);
    ~ScopedAlsaConfig();
    ScopedAlsaConfig(const ScopedAlsaConfig&) = delete;
    ScopedAlsaConfig& operator=(const ScopedAlsaConfig&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace orvane::testing
