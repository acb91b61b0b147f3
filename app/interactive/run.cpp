#include "app/interactive/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/audio/engine.hpp"
#include "app/interactive/effects.hpp"
#include "app/interactive/fatal_hook.hpp"
#include "app/interactive/media_link.hpp"
#include "app/log/logger.hpp"
#include "app/term/clipboard.hpp"
#include "app/term/renderer.hpp"
#include "app/term/terminal.hpp"
#include "app/tui/config.hpp"
#include "app/tui/key_input.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"
#include "app/tui/update.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/mouse.hpp"
#include "app/tui/view/overlay_help.hpp"
#include "app/tui/worker.hpp"
#include "core/audio/spectrum.hpp"
#include "core/catalog/cache.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/health.hpp"
#include "core/paths/paths.hpp"
#include "core/text/text.hpp"
#include "core/util/file.hpp"
#include "core/util/wake.hpp"

namespace orvane::tui {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAnalyzerPeriod = 33ms;     // about 30 frames a second while sound plays
constexpr auto kSpinnerPeriod = 150ms;     // the "connecting" spinner while a search is out
constexpr auto kSleepTimerPeriod = 250ms;  // the sleep timer's countdown and fade
constexpr auto kIdleWake = 1s;             // with nothing due: a look now and then, no frame
constexpr size_t kMaxKeysPerFrame = 256;
constexpr size_t kMaxSpectrumSamples = 2048;
constexpr float kInitialVolume = 0.6f;
constexpr float kMinDivisor = 0.1f;
constexpr term::Size kFallbackSize{80, 24};

bool audio_active(const audio::Status& s) {
    return std::holds_alternative<audio::status::Buffering>(s) ||
           std::holds_alternative<audio::status::Playing>(s) ||
           std::holds_alternative<audio::status::Reconnecting>(s);
}

// Terminal columns clamped to 8..256 (80 when the size is unknown, as the
// fallback size has).
size_t analyzer_bands(term::Size size) { return std::clamp<size_t>(size.cols, 8, 256); }

// Ctrl+Z suspends as in any terminal program (raw mode turns it into a key).
bool is_suspend_key(const term::KeyEvent& k) {
    return k.code == term::KeyCode::Char && k.ch == U'z' && k.ctrl && !k.alt;
}

// Everything the interactive mode owns from start-up to shutdown.
// Interface thread only; the worker is reached through channels, the
// engine through its handle.
struct Session {
    // Poked by the worker's and the engine's channels and by the signal
    // handlers; declared first so it outlives everything that pokes it.
    Wake wake;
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
    view::FrameMemo frame_memo;      // what the last frame drew, for the next
    std::optional<MediaLink> media;  // last: leaves the bus first

    Session(fs::path dir, config::Config cfg, model::Model m)
        : data_dir(std::move(dir)), config(std::move(cfg)), model(std::move(m)) {}

    void apply(message::Msg msg) {
        run_effects(update::update(model, std::move(msg)), *engine, requests,
                    [this](const std::string& text) { copy_to_clipboard(text); });
    }
    void copy_to_clipboard(const std::string& text) {
        if (!terminal) return;
        if (auto written = terminal->write(term::clipboard_sequence(text)); !written)
            logger::log("clipboard: " + written.error().message);
    }

    Result<void> frame_loop();
    Result<bool> handle_keys(Clock::time_point until);
    std::optional<message::Msg> input_msg(const term::KeyEvent& key) const;
    Result<bool> handle_signals();
    bool drain_channels();
    std::optional<Clock::time_point> tick_due(Clock::time_point last_tick) const;
    term::Size screen_size() const { return terminal->size().value_or(kFallbackSize); }
    void feed_spectrum(term::Size size);
    Result<void> draw(term::Size size);
    config::Config config_to_save() const;
    void stop_worker();
};

// Waits for input (or a wake-up, or `until`) and handles every key that
// came, then a burst of keys costs one frame. True when a key came.
Result<bool> Session::handle_keys(Clock::time_point until) {
    ORVANE_TRY_ASSIGN(auto keys, terminal->read_keys(until, wake.fd(), kMaxKeysPerFrame));
    wake.drain();
    // The notice was seen: the key hints come back.
    if (!keys.empty()) model.notice.reset();
    for (const term::KeyEvent& key : keys) {
        if (is_suspend_key(key)) {
            ORVANE_TRY(terminal->suspend());
            (void)term::take_continued();
            screen.invalidate();
            continue;
        }
        if (auto msg = input_msg(key)) apply(std::move(*msg));
        if (model.quit) break;
    }
    return !keys.empty();
}

// Acts on the signal flags; true when the screen needs drawing.
Result<bool> Session::handle_signals() {
    bool redraw = false;
    // A closed terminal window or a polite kill: leave as `q` does, so the
    // settings and lists are saved and the terminal is given back.
    if (term::termination_signal() != 0) model.quit = true;
    if (term::take_stop_request()) {
        ORVANE_TRY(terminal->suspend());
        (void)term::take_continued();
        redraw = true;
    }
    // Continued after a stop we did not ask for: the shell may have reset
    // the terminal meanwhile.
    if (term::take_continued()) {
        ORVANE_TRY(terminal->reenter());
        redraw = true;
    }
    if (term::take_resized()) redraw = true;
    if (redraw) screen.invalidate();
    return redraw;
}

// A mouse report is tested against the frame as drawn for this size. With
// the mouse off a report can only be typed text: it means nothing.
std::optional<message::Msg> Session::input_msg(const term::KeyEvent& key) const {
    if (key.code != term::KeyCode::Mouse) return key_input::key_to_msg(model, key);
    if (!config.mouse) return std::nullopt;
    term::Size size = terminal->size().value_or(kFallbackSize);
    return view::mouse_to_msg(model, term::Rect{0, 0, size.cols, size.rows}, key.mouse,
                              Clock::now());
}

bool Session::drain_channels() {
    bool any = false;
    while (auto status = engine->next_status()) {
        apply(message::msg::AudioStatus{std::move(*status)});
        any = true;
    }
    while (auto notice = engine->next_notice()) {
        apply(message::msg::EngineNotice{std::move(*notice)});
        any = true;
    }
    if (auto view = engine->timeshift(); view != model.timeshift) {
        apply(message::msg::Timeshift{std::move(view)});
        any = true;
    }
    while (auto msg = replies.try_recv()) {
        apply(std::move(*msg));
        any = true;
    }
    return any;
}

// When the next Tick is due: the analyzer's frames while sound plays, the
// spinner's while a search is out, the debounced search; nothing otherwise.
std::optional<Clock::time_point> Session::tick_due(Clock::time_point last_tick) const {
    std::optional<Clock::time_point> due;
    auto consider = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (audio_active(model.status)) consider(last_tick + kAnalyzerPeriod);
    if (model.browse.loading) consider(last_tick + kSpinnerPeriod);
    if (auto search = update::debounce_due(model)) consider(*search);
    // The sleep timer's countdown in the header, its fade and its end.
    if (model.sleep.on()) consider(std::min(last_tick + kSleepTimerPeriod, *model.sleep.deadline));
    // A notice goes away by itself.
    if (model.notice_until) consider(*model.notice_until);
    return due;
}

void Session::feed_spectrum(term::Size size) {
    if (!audio_active(model.status)) return;  // the bars keep their last value
    size_t taken = engine->take_spectrum(std::span<float>(samples));
    analyzer.divisor = std::max(model.fft_divisor, kMinDivisor);
    model.spectrum_bars =
        analyzer.analyze(std::span<const float>(samples.data(), taken), analyzer_bands(size));
}

Result<void> Session::draw(term::Size size) {
    // draw_frame sets every cell: the old frame need not be cleared first.
    term::Buffer& buf = screen.begin_uncleared(size.cols, size.rows);
    view::draw_frame(model, buf, frame_memo);
    std::string out;
    screen.finish(out);
    if (out.empty()) return {};
    return terminal->write(out);
}

// Sleeps until something happens: keys, a worker reply or engine status
// (their channels poke `wake`), a signal, or a due Tick. A frame is drawn
// only when one of them came, so an idle screen costs nothing.
Result<void> Session::frame_loop() {
    // The screen appears at once rather than after the first input wait.
    ORVANE_TRY(draw(screen_size()));
    Clock::time_point last_tick = Clock::now();
    while (!model.quit) {
        auto due = tick_due(last_tick);
        ORVANE_TRY_ASSIGN(bool keys, handle_keys(due.value_or(Clock::now() + kIdleWake)));
        if (model.quit) break;
        ORVANE_TRY_ASSIGN(bool signalled, handle_signals());
        if (model.quit) break;
        bool changed = keys || signalled;
        if (drain_channels()) changed = true;
        if (media)
            media->drain([this, &changed](message::Msg msg) {
                apply(std::move(msg));
                changed = true;
            });
        auto now = Clock::now();
        const auto due_now = tick_due(last_tick);
        const bool ticking = due_now && now >= *due_now;
        if (!changed && !ticking) continue;
        // One look at the terminal's size serves the analyzer and the frame.
        const term::Size size = screen_size();
        if (ticking) {
            feed_spectrum(size);
            apply(message::msg::Tick{now});
            last_tick = now;
        }
        if (media) media->publish(model);
        ORVANE_TRY(draw(size));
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
    out.leveling = model.leveling;
    out.timeshift_minutes = config.timeshift_minutes;
    out.timeshift_max_mb = config.timeshift_max_mb;
    out.recordings_dir = config.recordings_dir;
    out.spectrum_style = model.spectrum_style;
    out.mouse = config.mouse;
    out.keybindings = model.keymap;
    out.filters = model.browse.filters;
    return out;
}

void Session::stop_worker() {
    requests.send(worker::req::SaveAll{});
    requests.send(worker::req::Shutdown{});
    if (auto ended = worker->join(); !ended)
        std::fprintf(stderr, "%s\n", ended.error().message.c_str());
    worker.reset();
}

model::Model initial_model(const config::Config& cfg, bool no_emoji) {
    theme::Theme th = theme::Theme::from_slug(cfg.theme);
    theme::Tier tier = theme::detect_tier();
    model::Model m(th, tier, theme::Glyphs::for_tier(tier, no_emoji || cfg.no_emoji));
    m.help_lines = view::overlay_help::help_lines().size();
    m.browse.facets_loading = true;
    m.browse.loading = true;
    m.browse.query = cfg.query;
    m.browse.filters = cfg.filters;
    m.crossfade = cfg.crossfade;
    m.leveling = cfg.leveling;
    m.spectrum_style = cfg.spectrum_style;
    m.fft_divisor = cfg.fft_divisor;
    m.keymap = cfg.keybindings;
    // For tests only: a shorter sleep-timer minute, in milliseconds.
    if (const char* ms = std::getenv("ORVANE_TEST_SLEEP_MINUTE_MS")) {
        if (long v = std::strtol(ms, nullptr, 10); v > 0)
            m.sleep.minute = std::chrono::milliseconds(v);
    }
    return m;
}

// The catalog with everything it loads from the data folder.
Result<catalog::Catalog> open_catalog(const fs::path& dir, const worker::WorkerPaths& files) {
    ORVANE_TRY_ASSIGN(catalog::Cache cache, catalog::Cache::open(dir / paths::kStationsDb));
    return catalog::Catalog::load(std::move(cache), catalog::Health::load(files.health),
                                  files.favorites, files.history, files.blacklist);
}

// Each file that did not load goes into the log; the first (with a count
// of the others) into the notice line.
void report_load_failures(const std::vector<LoadFailure>& failures, model::Model& m) {
    if (failures.empty()) return;
    for (const LoadFailure& f : failures)
        logger::log(text::sanitize("warning: " + load_failure_notice(f)));
    std::string notice = load_failure_notice(failures.front());
    if (failures.size() > 1)
        notice += " (and " + std::to_string(failures.size() - 1) + " more, see the log)";
    m.notice = text::display_text(notice);
}

// The time-shift buffer's bounds from the configuration, its folder (made
// here, the user's alone; none while time-shift is off; one that cannot be
// made is still handed on, so that each station played says "time-shift
// off" and why, as the engine does for a folder it cannot write) and where
// kept songs go (not made here: it appears with the first song kept).
audio::TimeshiftOptions timeshift_options(const config::Config& cfg) {
    audio::TimeshiftOptions out{
        cfg.timeshift_minutes, uint64_t{cfg.timeshift_max_mb} << 20, {}, {}};
    const paths::UserFolderFacts facts = paths::user_folder_facts();
    if (cfg.timeshift_minutes > 0) {
        auto cache = paths::choose_cache_dir(facts);
        Result<void> made =
            cache ? create_dirs(*cache, "cache folder") : Result<void>(cache.error());
        if (cache) out.cache_dir = *cache;
        if (!made) logger::log(text::sanitize("warning: time-shift off: " + made.error().message));
    }
    if (!cfg.recordings_dir.empty() && !paths::user_path(cfg.recordings_dir, facts.home))
        logger::log(text::sanitize("warning: recordings_dir \"" + cfg.recordings_dir +
                                   "\" is not an absolute folder or ~/...: the default is used"));
    if (auto dir = paths::choose_recordings_dir(cfg.recordings_dir, facts))
        out.recordings_dir = *dir;
    else
        logger::log("warning: " + dir.error().message);
    return out;
}

// Puts the default signal actions back on every way out of `run`.
struct SignalFlagsReset {
    SignalFlagsReset() = default;
    SignalFlagsReset(const SignalFlagsReset&) = delete;
    SignalFlagsReset& operator=(const SignalFlagsReset&) = delete;
    ~SignalFlagsReset() { term::reset_signal_flags(); }
};

void send_first_requests(Session& s) {
    const auto& filters = s.model.browse.filters;
    s.requests.send(worker::req::LoadFacets{});
    s.requests.send(worker::req::Search{filters, filters.to_query(s.model.browse.query)});
    if (s.config.last_station) s.requests.send(worker::req::ResolveAndPlay{*s.config.last_station});
}

// After the loop, also after a loop error: save, give back the terminal,
// stop the worker; the engine goes with the session.
Result<void> shut_down(Session& s, Result<void> loop_result) {
    // A directory request in flight must not hold up the exit; the saves
    // queued behind it still run.
    s.worker->cancel_requests();
    s.config_to_save().save(s.data_dir / paths::kConfigFile);
    Result<void> restored = s.terminal->restore();
    // The terminal is back: Ctrl+C, SIGTERM and SIGHUP end the process
    // again should the rest hang.
    term::reset_signal_flags();
    s.stop_worker();
    if (!loop_result) return loop_result;
    return restored;
}

}  // namespace

Result<void> run(bool no_emoji) {
    install_fatal_hook();
    ORVANE_TRY_ASSIGN(fs::path dir, paths::ensure_data_dir());
    logger::install(dir / paths::kLogFile);
    auto [cfg, config_failure] = config::Config::load_checked(dir / paths::kConfigFile);
    model::Model model = initial_model(cfg, no_emoji);

    worker::WorkerPaths files = worker::WorkerPaths::in(dir);
    ORVANE_TRY_ASSIGN(catalog::Catalog catalog, open_catalog(dir, files));
    std::vector<LoadFailure> failures = catalog.load_failures();
    if (config_failure) failures.insert(failures.begin(), *config_failure);
    report_load_failures(failures, model);

    Session s(dir, std::move(cfg), std::move(model));
    auto request_channel = make_channel<worker::WorkerReq>();
    auto reply_channel = make_channel<message::Msg>();
    s.requests = std::move(request_channel.tx);
    s.replies = std::move(reply_channel.rx);
    // The engine's readings of a station's loudness join the worker's
    // replies: both are messages for `update`.
    auto loudness = [to = reply_channel.tx](audio::LoudnessReading r) {
        to.send(message::msg::LoudnessMeasured{std::move(r)});
    };
    ORVANE_TRY_ASSIGN(s.worker, worker::WorkerThread::spawn(std::move(request_channel.rx),
                                                            std::move(reply_channel.tx),
                                                            std::move(catalog), files));

    // Without a sound device the interface still browses; a play shows why
    // nothing is heard while the engine keeps trying to open the device.
    auto engine = audio::AudioEngine::spawn({.wait_for_device = true,
                                             .leveling = s.config.leveling,
                                             .on_loudness = std::move(loudness),
                                             .timeshift = timeshift_options(s.config)});
    if (!engine) {
        s.requests = Sender<worker::WorkerReq>();  // the worker saves and ends
        return engine.error();
    }
    s.engine.emplace(std::move(*engine));
    apply_volume(kInitialVolume, *s.engine);
    s.engine->set_crossfade(s.config.crossfade);

    s.engine->wake_on_status([&wake = s.wake] { wake.poke(); });
    s.replies.set_wake([&wake = s.wake] { wake.poke(); });
    term::install_signal_flags(s.wake.fd());
    SignalFlagsReset signals_reset;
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
