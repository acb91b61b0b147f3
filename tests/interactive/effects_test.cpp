// The effect runner on its own: what reaches the engine's channel and cells
// and the worker's request channel, in order.

#include <gtest/gtest.h>

#include "app/interactive/effects.hpp"

namespace orvane::tui {
namespace {

namespace fx = message::effect;

// The engine as the runner sees it: what it was told, in order, and the
// volume and switch it holds.
class RecordingEngine final : public audio::PlaybackControl {
public:
    // Flattens the command into one line so a test can compare a whole sequence as text. Station
    // and loudness are added only when set, so a bare URL gives just "play <url>". The cast to int
    // drops any fraction, so -23.0 reads "-23 LUFS".
    void play(audio::Play p) override {
        std::string line = "play " + p.url;
        if (!p.station.empty()) line += " as " + p.station;
        if (p.learned_lufs) line += " at " + std::to_string(int(*p.learned_lufs)) + " LUFS";
        commands.push_back(line);
    }
    void stop() override { commands.push_back("stop"); }
    // Keeps the last level and also logs it, since the order among other commands matters.
    // std::to_string prints six decimals, hence "volume 1.000000".
    void set_volume(float level) override {
        volume = level;
        commands.push_back("volume " + std::to_string(level));
    }
    // This switch and the leveling below are held as state only. They add no line to commands, so
    // a test checks their final value and not their place in the order.
    void set_crossfade(bool on) override { crossfade = on; }
    void set_leveling(audio::Leveling l) override { leveling = l; }
    void pause(bool on) override { commands.push_back(on ? "pause" : "resume"); }
    // The target is logged as its enumerator's number, so reordering audio::Seek::To changes the
    // expected strings.
    void seek(audio::Seek to) override {
        commands.push_back("seek " + std::to_string(static_cast<int>(to.to)) + " " +
                           std::to_string(to.ms));
    }
    // Without a mark the line says "heard" in place of a number.
    void keep_song(audio::KeepSong k) override {
        commands.push_back("keep " + (k.mark ? std::to_string(*k.mark) : std::string("heard")) +
                           " of " + k.station);
    }
    void set_recording(audio::SetRecording r) override {
        commands.push_back(std::string(r.on ? "record on" : "record off") + " of " + r.station);
    }

    std::vector<std::string> commands;
    audio::Leveling leveling;
    float volume = 0.0f;
    // Starts on, so that a SetCrossfade{false} leaves a visible change.
    bool crossfade = true;
};

TEST(RunEffects, SendsEachEffectWhereItBelongsInOrder) {
    RecordingEngine engine;
    auto requests = make_channel<worker::WorkerReq>();

    model::BrowseFilters filters;
    filters.tags = {"jazz"};
    // Engine and worker effects are interleaved on purpose. Each side is then checked for its own
    // order; the order between the two sides is not compared.
    message::Effects effects = {
        fx::Search{filters, filters.to_query("x")},
        fx::Play{"http://127.0.0.1/a"},
        fx::Play{"http://127.0.0.1/b", "u9", -23.0f},
        fx::SetLeveling{{audio::LoudnessMode::Off, -20.0f}},
        fx::SaveLoudness{"u9", -23.0f, 40.0f},
        fx::RecordHistory{"u1"},
        fx::SaveLists{},
        fx::SetVolume{1.7f},
        fx::SetCrossfade{false},
        fx::ToggleFavorite{"u2"},
        fx::Blacklist{"u3"},
        fx::RecordFailure{"u4"},
        fx::ReportClick{"u5"},
        fx::Stop{},
        fx::SetVolume{-0.5f},
    };
    run_effects(std::move(effects), engine, requests.tx);

    // Volumes arrive limited to 0..1: 1.7 becomes 1.000000 and -0.5 becomes 0.000000. The first
    // play carries neither station nor loudness, so its line is the URL alone.
    std::vector<std::string> want_cmds = {"play http://127.0.0.1/a",
                                          "play http://127.0.0.1/b as u9 at -23 LUFS",
                                          "volume 1.000000", "stop", "volume 0.000000"};
    EXPECT_EQ(engine.commands, want_cmds);
    EXPECT_EQ(engine.leveling, (audio::Leveling{audio::LoudnessMode::Off, -20.0f}));
    EXPECT_EQ(engine.volume, 0.0f);
    EXPECT_FALSE(engine.crossfade);

    // Requests are taken in the order they were sent, so each try_recv here depends on the ones
    // before it. The ASSERT checks presence and kind first, because std::get throws on another
    // alternative.
    auto search = requests.rx.try_recv();
    ASSERT_TRUE(search && std::holds_alternative<worker::req::Search>(*search));
    EXPECT_EQ(std::get<worker::req::Search>(*search).filters, filters);
    EXPECT_EQ(std::get<worker::req::Search>(*search).query.name, std::optional<std::string>("x"));
    auto saved = requests.rx.try_recv();
    ASSERT_TRUE(saved && std::holds_alternative<worker::req::SaveLoudness>(*saved));
    EXPECT_EQ(std::get<worker::req::SaveLoudness>(*saved).uuid, "u9");
    EXPECT_EQ(std::get<worker::req::SaveLoudness>(*saved).lufs, -23.0f);
    // Only the kind is compared here, through the variant index of a default-built request.
    // SaveLists is expected as SaveAll and Blacklist as ToggleBlacklist.
    std::vector<size_t> want_kinds = {worker::WorkerReq(worker::req::RecordHistory{}).index(),
                                      worker::WorkerReq(worker::req::SaveAll{}).index(),
                                      worker::WorkerReq(worker::req::ToggleFavorite{}).index(),
                                      worker::WorkerReq(worker::req::ToggleBlacklist{}).index(),
                                      worker::WorkerReq(worker::req::RecordFailure{}).index()};
    for (size_t kind : want_kinds) {
        auto got = requests.rx.try_recv();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->index(), kind);
    }
    auto click = requests.rx.try_recv();
    ASSERT_TRUE(click && std::holds_alternative<worker::req::ReportClick>(*click));
    EXPECT_EQ(std::get<worker::req::ReportClick>(*click).uuid, "u5");
    // An empty queue shows that no engine effect, such as Play or SetVolume, also sent a request.
    EXPECT_FALSE(requests.rx.try_recv());
}

TEST(RunEffects, TimeshiftGoesToTheEngineAsItCame) {
    using To = audio::Seek::To;
    RecordingEngine engine;
    auto requests = make_channel<worker::WorkerReq>();
    run_effects(
        {
            fx::Pause{true},
            fx::Seek{{To::By, -10000}},
            fx::Seek{{To::Position, 400000}},
            fx::Pause{false},
            fx::KeepSong{{std::nullopt, "Radio One"}},
            fx::KeepSong{{13, "Radio One"}},
            fx::SetRecording{{true, "Radio One"}},
            fx::Seek{{To::Live, 0}},
            fx::SetRecording{{false, ""}},
        },
        engine, requests.tx);
    // Seek offsets pass through unchanged: By -10000 gives "seek 0 -10000", and Live gives "seek 5
    // 0". The last line ends in a space because its station is empty.
    const std::vector<std::string> want = {
        "pause",
        "seek 0 -10000",
        "seek 1 400000",
        "resume",
        "keep heard of Radio One",
        "keep 13 of Radio One",
        "record on of Radio One",
        "seek 5 0",
        "record off of ",
    };
    EXPECT_EQ(engine.commands, want);
    EXPECT_FALSE(requests.rx.try_recv()) << "the worker is not involved";
}

TEST(RunEffects, ClosedChannelsAreNotAnError) {
    RecordingEngine engine;
    auto requests = make_channel<worker::WorkerReq>();
    { auto gone = std::move(requests.rx); }
    // The receiver is already destroyed when SaveLists is sent. SetVolume comes after it, so the
    // 0.5 below proves the run went on past the closed channel.
    run_effects({fx::Play{"u"}, fx::SaveLists{}, fx::SetVolume{0.5f}}, engine, requests.tx);
    EXPECT_EQ(engine.volume, 0.5f);
}

}  // namespace
}  // namespace orvane::tui
