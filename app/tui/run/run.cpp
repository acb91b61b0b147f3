#include "app/tui/run/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/engine.hpp"
#include "app/log/logger.hpp"
#include "app/term/renderer.hpp"
#include "app/term/terminal.hpp"
#include "app/tui/config.hpp"
#include "app/tui/keymap.hpp"
#include "app/tui/model.hpp"
#include "app/tui/run/effects.hpp"
#include "app/tui/run/fatal_hook.hpp"
#include "app/tui/run/media_link.hpp"
#include "app/tui/spectrum.hpp"
#include "app/tui/theme.hpp"
#include "app/tui/update.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/mouse.hpp"
#include "app/tui/worker.hpp"
#include "core/catalog/cache.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/health.hpp"
#include "core/paths/paths.hpp"

namespace orvane::tui {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kActiveBudget = 33ms;   // about 30 frames a second while sound plays
constexpr auto kIdleBudget = 150ms;    // about 7 frames a second otherwise
constexpr size_t kMaxSpectrumSamples = 2048;
constexpr float kInitialVolume = 0.6f;
constexpr float kMinDivisor = 0.1f;
constexpr term::Size kFallbackSize{80, 24};

bool audio_active(const audio::Status& s) {
    return std::holds_alternative<audio::status::Buffering>(s) ||
           std::holds_alternative<audio::status::Playing>(s) ||
           std::holds_alternative<audio::status::Reconnecting>(s);
}

// Terminal columns clamped to 8..256, or 80 when the size is unknown.
size_t analyzer_bands(const std::optional<term::Size>& size) {
    if (!size) return 80;
    return std::clamp<size_t>(size->cols, 8, 256);
}

// Everything the interactive mode owns from start-up to shutdown.
// Interface thread only; the worker and the engine are reached through
// channels and the engine's shared cells.
struct Session {
    fs::path data_dir;
    config::Config config;
    model::Model model;
    Sender<worker::WorkerReq> requests;
    Receiver<message::Msg> replies;
    std::optional<worker::WorkerThread> worker;
    std::optional<audio::AudioEngine> engine;
    spectrum::Spectrum analyzer;
    std::vector<float> samples = std::vector<float>(kMaxSpectrumSamples, 0.0f);
    std::unique_ptr<term::Terminal> terminal;
    term::Screen screen;
    std::optional<MediaLink> media;  // last: leaves the bus first

    Session(fs::path dir, config::Config cfg, model::Model m)
        : data_dir(std::move(dir)), config(std::move(cfg)), model(std::move(m)) {}

    void apply(message::Msg msg) {
        run_effects(update::update(model, std::move(msg)), *engine, requests);
    }

    Result<void> frame_loop();
    Result<void> handle_input(Clock::duration budget);
    std::optional<message::Msg> input_msg(const term::KeyEvent& key) const;
    void drain_channels();
    void feed_spectrum();
    Result<void> draw();
    config::Config config_to_save() const;
    void stop_worker();
};

Result<void> Session::handle_input(Clock::duration budget) {
    auto key = terminal->poll_key(std::chrono::duration_cast<std::chrono::milliseconds>(budget));
    if (!key) return key.error();
    if (*key) {
        if (auto msg = input_msg(**key)) apply(std::move(*msg));
    }
    // A closed terminal window or a polite kill: leave as `q` does, so the
    // settings and lists are saved and the terminal is given back.
    if (term::termination_signal() != 0) model.quit = true;
    if (term::take_resized()) screen.invalidate();
    return {};
}

// A mouse report is tested against the frame as drawn for this size. With
// the mouse off a report can only be typed text: it means nothing.
std::optional<message::Msg> Session::input_msg(const term::KeyEvent& key) const {
    if (key.code != term::KeyCode::Mouse) return keymap::key_to_msg(model, key);
    if (!config.mouse) return std::nullopt;
    term::Size size = terminal->size().value_or(kFallbackSize);
    return view::mouse_to_msg(model, term::Rect{0, 0, size.cols, size.rows}, key.mouse, Clock::now());
}

void Session::drain_channels() {
    while (auto status = engine->status.try_recv()) apply(message::msg::AudioStatus{std::move(*status)});
    while (auto msg = replies.try_recv()) apply(std::move(*msg));
}

void Session::feed_spectrum() {
    if (!audio_active(model.status)) return;  // the bars keep their last value
    size_t taken = engine->spectrum->take(std::span<float>(samples));
    analyzer.divisor = std::max(model.fft_divisor, kMinDivisor);
    model.spectrum_bars =
        analyzer.analyze(std::span<const float>(samples.data(), taken), analyzer_bands(terminal->size()));
}

Result<void> Session::draw() {
    term::Size size = terminal->size().value_or(kFallbackSize);
    term::Buffer& buf = screen.begin(size.cols, size.rows);
    view::draw_frame(model, buf);
    std::string out;
    screen.finish(out);
    if (out.empty()) return {};
    return terminal->write(out);
}

Result<void> Session::frame_loop() {
    // The screen appears at once rather than after the first input wait.
    if (auto r = draw(); !r) return r;
    while (!model.quit) {
        Clock::duration budget = audio_active(model.status) ? Clock::duration(kActiveBudget)
                                                             : Clock::duration(kIdleBudget);
        auto start = Clock::now();
        if (auto r = handle_input(budget); !r) return r;
        if (model.quit) break;
        drain_channels();
        if (media) media->drain([this](message::Msg msg) { apply(std::move(msg)); });
        feed_spectrum();
        apply(message::msg::Tick{Clock::now()});
        if (media) media->publish(model);
        if (auto r = draw(); !r) return r;
        auto spent = Clock::now() - start;
        if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
    return {};
}

config::Config Session::config_to_save() const {
    config::Config out;
    out.theme = std::string(model.theme.slug());
    out.no_emoji = model.tier == theme::Tier::Basic ? config.no_emoji : !model.glyphs.emoji;
    out.last_station = model.now_playing.uuid;
    out.query = model.browse.query;
    out.fft_divisor = model.fft_divisor;
    out.crossfade = model.crossfade;
    out.spectrum_style = model.spectrum_style;
    out.mouse = config.mouse;
    out.keybindings = model.keymap;
    out.filters = model.browse.filters;
    return out;
}

void Session::stop_worker() {
    requests.send(worker::req::SaveAll{});
    requests.send(worker::req::Shutdown{});
    if (auto failure = worker->join()) std::fprintf(stderr, "worker thread panicked: %s\n", failure->c_str());
    worker.reset();
}

model::Model initial_model(const config::Config& cfg, bool no_emoji) {
    theme::Theme th = theme::Theme::from_slug(cfg.theme);
    theme::Tier tier = theme::detect_tier();
    model::Model m(th, tier, theme::Glyphs::for_tier(tier, no_emoji || cfg.no_emoji));
    m.browse.facets_loading = true;
    m.browse.loading = true;
    m.browse.query = cfg.query;
    m.browse.filters = cfg.filters;
    m.crossfade = cfg.crossfade;
    m.spectrum_style = cfg.spectrum_style;
    m.fft_divisor = cfg.fft_divisor;
    m.keymap = cfg.keybindings;
    // For tests only: a shorter sleep-timer minute, in milliseconds.
    if (const char* ms = std::getenv("ORVANE_TEST_SLEEP_MINUTE_MS")) {
        if (long v = std::strtol(ms, nullptr, 10); v > 0) m.sleep.minute = std::chrono::milliseconds(v);
    }
    return m;
}

// The catalog with everything it loads from the data folder.
Result<catalog::Catalog> open_catalog(const fs::path& dir, const worker::WorkerPaths& files) {
    auto cache = catalog::Cache::open(dir / paths::kStationsDb);
    if (!cache) return cache.error();
    return catalog::Catalog::load(std::move(*cache), catalog::Health::load(files.health), files.favorites,
                                  files.history, files.blacklist);
}

void send_first_requests(Session& s) {
    const auto& filters = s.model.browse.filters;
    s.requests.send(worker::req::LoadFacets{});
    s.requests.send(worker::req::Search{filters, filters.to_query(s.model.browse.query)});
    if (s.config.last_station) s.requests.send(worker::req::ResolveAndPlay{*s.config.last_station});
}

// After the loop, also after a loop error: save, give back the terminal,
// stop the worker; the engine goes with the session.
Result<void> shut_down(Session& s, Result<void> loop_result) {
    s.config_to_save().save(s.data_dir / paths::kConfigFile);
    Result<void> restored = s.terminal->restore();
    s.stop_worker();
    if (!loop_result) return loop_result;
    return restored;
}

}  // namespace

Result<void> run(bool no_emoji) {
    install_fatal_hook();
    auto dir = paths::ensure_data_dir();
    if (!dir) return dir.error();
    logger::install(*dir / paths::kLogFile);
    auto cfg = config::Config::load(*dir / paths::kConfigFile);
    model::Model model = initial_model(cfg, no_emoji);

    worker::WorkerPaths files = worker::WorkerPaths::in(*dir);
    auto catalog = open_catalog(*dir, files);
    if (!catalog) return catalog.error();

    Session s(*dir, std::move(cfg), std::move(model));
    auto request_channel = make_channel<worker::WorkerReq>();
    auto reply_channel = make_channel<message::Msg>();
    s.requests = std::move(request_channel.tx);
    s.replies = std::move(reply_channel.rx);
    s.worker.emplace(worker::WorkerThread::spawn(std::move(request_channel.rx), std::move(reply_channel.tx),
                                                 std::move(*catalog), files));

    // Without a sound device the interface still browses; a play shows why
    // nothing is heard while the engine keeps trying to open the device.
    auto engine = audio::AudioEngine::spawn({.wait_for_device = true});
    if (!engine) {
        s.requests = Sender<worker::WorkerReq>();  // the worker saves and ends
        return engine.error();
    }
    s.engine.emplace(std::move(*engine));
    apply_volume(kInitialVolume, EngineLink::of(*s.engine));
    s.engine->crossfade->store(s.config.crossfade);

    term::install_signal_flags();
    auto terminal = term::Terminal::open();
    if (!terminal) {
        s.requests = Sender<worker::WorkerReq>();
        return terminal.error();
    }
    s.terminal = std::move(*terminal);
    if (s.config.mouse) (void)s.terminal->enable_mouse();
    s.media.emplace();
    send_first_requests(s);

    Result<void> loop_result = s.frame_loop();
    return shut_down(s, std::move(loop_result));
}

}  // namespace orvane::tui
