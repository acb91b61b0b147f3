#pragma once
// The fixture of the end-to-end tests of the program: a private install, a
// recording ALSA device, a local directory offering four tone stations and,
// when started, a local Icecast server playing two of them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/interactive/rig.hpp"
#include "tests/support/icecast.hpp"

namespace orvane::testing {

inline bool contains(const std::string& s, const std::string& needle) {
    return s.find(needle) != std::string::npos;
}

class ProgramTest : public ::testing::Test {
protected:
    static constexpr double kRate = 48000.0;
    static constexpr double kBravoHz = 440.0;
    static constexpr double kCharlieHz = 660.0;

    void SetUp() override;

    // Alpha's URL answers 404 slowly; Delta's is not served; Bravo and
    // Charlie are mounts under `stream_base`.
    std::vector<FakeStation> stations(const std::string& stream_base) const;
    // Starts Icecast with the Bravo and Charlie tones and offers the four
    // stations with their real stream URLs.
    void start_icecast();
    // The pane's variables: the recording device, 24-bit colour unless
    // `no_color`, the directory at `directory_url`, and a home, cache and
    // configuration folder in the install.
    Env env(const std::string& directory_url, bool no_color = false) const;

    // Runs the program in the pane and waits until it shows `shown` on the
    // alternate screen.
    void start(const std::string& shown = "ORVANE");
    // Once the program has ended: waits until the pane has left the
    // alternate screen, then runs `command` (if any) in the shell and waits
    // until the shell has done it.
    void back_in_shell(const std::string& command = "");

    std::string header() const { return line_containing(pane->capture(), "ORVANE"); }
    // Waits up to 10 s until the header says LIVE for `station` (the list
    // below names every station anyway).
    bool live(const std::string& station) const {
        return pane->wait_for(
            [&](const std::string& s) {
                const std::string h = line_containing(s, "ORVANE");
                return contains(h, " LIVE") && contains(h, station);
            },
            std::chrono::milliseconds(10000));
    }
    // The tone's amplitude over the last `ms` of the recording.
    double recent_amplitude(double freq, double ms = 400) const;
    // Polls the recording until the tone settles at `want`; the last level.
    double settled_amplitude(
        double freq, double want,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    Install install;
    TempDir audio_dir;
    std::unique_ptr<AlsaCapture> capture;
    std::unique_ptr<FakeDirectory> directory;
    std::unique_ptr<IcecastServer> icecast;
    std::unique_ptr<TmuxPane> pane;
    int shell_checks = 0;  // markers used by back_in_shell
};

}  // namespace orvane::testing
