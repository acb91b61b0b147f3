// The effect runner on its own: what reaches the engine's channel and cells
// and the worker's request channel, in order.

#include <gtest/gtest.h>

#include "app/tui/run/effects.hpp"

namespace orvane::tui {
namespace {

namespace fx = message::effect;

TEST(RunEffects, SendsEachEffectWhereItBelongsInOrder) {
    auto commands = make_channel<audio::Command>();
    auto requests = make_channel<worker::WorkerReq>();
    audio::FloatCell volume(0.0f);
    std::atomic<bool> crossfade{true};
    EngineLink link{commands.tx, volume, crossfade};

    model::BrowseFilters filters;
    filters.tags = {"jazz"};
    message::Effects effects = {
        fx::Search{filters, filters.to_query("x")},
        fx::Play{"http://127.0.0.1/a"},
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
    run_effects(std::move(effects), link, requests.tx);

    std::vector<audio::Command> want_cmds = {audio::Play{"http://127.0.0.1/a"},
                                             audio::SetVolume{1.0f}, audio::Stop{},
                                             audio::SetVolume{0.0f}};
    for (const auto& want : want_cmds) {
        auto got = commands.rx.try_recv();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, want);
    }
    EXPECT_FALSE(commands.rx.try_recv());
    EXPECT_EQ(volume.load(), 0.0f);
    EXPECT_FALSE(crossfade.load());

    auto search = requests.rx.try_recv();
    ASSERT_TRUE(search && std::holds_alternative<worker::req::Search>(*search));
    EXPECT_EQ(std::get<worker::req::Search>(*search).filters, filters);
    EXPECT_EQ(std::get<worker::req::Search>(*search).query.name, std::optional<std::string>("x"));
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
    EXPECT_FALSE(requests.rx.try_recv());
}

TEST(RunEffects, ClosedChannelsAreNotAnError) {
    auto commands = make_channel<audio::Command>();
    auto requests = make_channel<worker::WorkerReq>();
    { auto gone = std::move(commands.rx); }
    { auto gone = std::move(requests.rx); }
    audio::FloatCell volume(0.0f);
    std::atomic<bool> crossfade{true};
    run_effects({fx::Play{"u"}, fx::SaveLists{}, fx::SetVolume{0.5f}},
                EngineLink{commands.tx, volume, crossfade}, requests.tx);
    EXPECT_EQ(volume.load(), 0.5f);
}

}  // namespace
}  // namespace orvane::tui
