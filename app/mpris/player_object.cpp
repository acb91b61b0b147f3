/*
 * Presents the player on the bus as one object with two MPRIS interfaces, turning calls into
 * commands and answering property reads from a stored state. Method calls and volume writes change
 * nothing here: they go into the command channel, and their effect shows once show() brings a new
 * state. That call replaces state_, which the property getters read, and signals what differs. No
 * lock guards state_ here, so show() and the bus callbacks must not run at the same time.
 */
#include "app/mpris/player_object.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::mpris {
namespace {

namespace media = audio::media;
namespace cmd = media::cmd;

const std::string kPath = "/org/mpris/MediaPlayer2";
const std::string kRoot = "org.mpris.MediaPlayer2";
const std::string kPlayer = "org.mpris.MediaPlayer2.Player";

}  // namespace

// The callbacks registered here capture this, so the object must stay at one address while it is
// registered. finishRegistration comes last because it puts the collected methods, properties and
// signals into effect together.
PlayerObject::PlayerObject(sdbus::IConnection& bus, Sender<media::Command> commands)
    : commands_(std::move(commands)), object_(sdbus::createObject(bus, kPath)) {
    register_root();
    register_player();
    object_->finishRegistration();
}

void PlayerObject::register_root() {
    auto& o = *object_;
    o.registerMethod("Raise").onInterface(kRoot).implementedAs([] {});
    o.registerMethod("Quit").onInterface(kRoot).implementedAs(
        [this] { commands_.send(cmd::Quit{}); });
    o.registerProperty("CanQuit").onInterface(kRoot).withGetter([] { return true; });
    o.registerProperty("CanRaise").onInterface(kRoot).withGetter([] { return false; });
    o.registerProperty("HasTrackList").onInterface(kRoot).withGetter([] { return false; });
    o.registerProperty("Identity").onInterface(kRoot).withGetter([] {
        return std::string("orvane");
    });
    o.registerProperty("SupportedUriSchemes").onInterface(kRoot).withGetter([] {
        return std::vector<std::string>{"http", "https"};
    });
    o.registerProperty("SupportedMimeTypes").onInterface(kRoot).withGetter([] {
        return std::vector<std::string>{"audio/mpeg", "audio/aac", "audio/aacp", "audio/ogg",
                                        "audio/flac"};
    });
}

void PlayerObject::register_player() {
    auto& o = *object_;
    // Each callback keeps its own copy of c, since the parameter is gone when the call arrives,
    // and sends a fresh copy every time.
    auto method = [&](const char* name, media::Command c) {
        o.registerMethod(name).onInterface(kPlayer).implementedAs([this, c] { commands_.send(c); });
    };
    method("Play", cmd::Play{});
    method("PlayPause", cmd::PlayPause{});
    method("Pause", cmd::Pause{});
    method("Stop", cmd::Stop{});
    method("Next", cmd::Next{});
    method("Previous", cmd::Previous{});
    o.registerMethod("OpenUri").onInterface(kPlayer).withInputParamNames("Uri").implementedAs(
        [this](const std::string& uri) {
            // The throw becomes an error reply to the caller, and no command is queued.
            if (!media::is_stream_uri(uri))
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs",
                                   "only http and https addresses play");
            commands_.send(cmd::OpenUri{uri});
        });
    o.registerMethod("Seek").onInterface(kPlayer).withInputParamNames("Offset").implementedAs(
        [this](int64_t offset_us) { commands_.send(cmd::Seek{offset_us}); });
    o.registerMethod("SetPosition")
        .onInterface(kPlayer)
        .withInputParamNames("TrackId", "Position")
        .implementedAs([this](const sdbus::ObjectPath& track, int64_t position_us) {
            // The track id goes along with the position because nothing here compares it with the
            // current track.
            commands_.send(cmd::SetPosition{track, position_us});
        });
    o.registerSignal("Seeked").onInterface(kPlayer).withParameters<int64_t>("Position");

    o.registerProperty("PlaybackStatus").onInterface(kPlayer).withGetter([this] {
        return std::string(media::playback_word(state_.playback));
    });
    o.registerProperty("Metadata").onInterface(kPlayer).withGetter([this] { return metadata(); });
    // The setter leaves state_ alone and passes the value on unclamped, so a read straight after a
    // write still gives the old volume until the next show().
    o.registerProperty("Volume")
        .onInterface(kPlayer)
        .withGetter([this] { return double(state_.volume); })
        .withSetter([this](const double& v) { commands_.send(cmd::SetVolume{v}); });
    // Read when asked; a client counts on from it while playing, and hears
    // of a jump by Seeked.
    o.registerProperty("Position").onInterface(kPlayer).withGetter([this] {
        return state_.position_us;
    });
    // Equal minimum and maximum rates tell clients that the speed cannot be changed.
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"})
        o.registerProperty(rate).onInterface(kPlayer).withGetter([] { return 1.0; });
    for (const char* yes : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanControl"})
        o.registerProperty(yes).onInterface(kPlayer).withGetter([] { return true; });
    o.registerProperty("CanPause").onInterface(kPlayer).withGetter([this] {
        return state_.can_pause;
    });
    o.registerProperty("CanSeek").onInterface(kPlayer).withGetter(
        [this] { return state_.can_seek; });
}

std::map<std::string, sdbus::Variant> PlayerObject::metadata() const {
    std::map<std::string, sdbus::Variant> m;
    if (!state_.track) {
        // Without a track the map holds this entry alone. The ObjectPath wrapper matters: a plain
        // string would go out with a different D-Bus type.
        m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(std::string(media::kNoTrackPath)));
        return m;
    }
    const media::Track& t = *state_.track;
    m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(t.id));
    m["xesam:title"] = sdbus::Variant(t.title);
    // The artist field is a list by convention, so the single name is wrapped; with no artist the
    // key is left out.
    if (t.artist) m["xesam:artist"] = sdbus::Variant(std::vector<std::string>{*t.artist});
    m["xesam:album"] = sdbus::Variant(t.album);
    m["xesam:url"] = sdbus::Variant(t.url);
    return m;
}

void PlayerObject::show(const media::State& next) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - shown_at_);
    // Needs the old state and the old shown_at_, so it must run before both are overwritten below.
    const bool jumped = media::position_jumped(state_, next, elapsed);
    std::vector<std::string> changed;
    if (next.playback != state_.playback) changed.emplace_back("PlaybackStatus");
    if (next.track != state_.track) changed.emplace_back("Metadata");
    if (next.volume != state_.volume) changed.emplace_back("Volume");
    if (next.can_pause != state_.can_pause) changed.emplace_back("CanPause");
    if (next.can_seek != state_.can_seek) changed.emplace_back("CanSeek");
    // Stored before any signal goes out, because the changed-properties signal fetches its values
    // through the getters. If playback and volume both differ, one signal carries both new values.
    state_ = next;
    shown_at_ = now;
    if (!changed.empty()) object_->emitPropertiesChangedSignal(kPlayer, changed);
    if (jumped)
        object_->emitSignal("Seeked").onInterface(kPlayer).withArguments(state_.position_us);
}

}  // namespace orvane::mpris
