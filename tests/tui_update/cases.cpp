/*
 * Builds small, predictable models and rows for the transition tests, and runs tables of cases
 * against `update`. A case flows one way through run_cases: a new model, the optional setup, one
 * message at the fixed instant, then checks on the returned effects and on the model. Describe
 * turns an effect list into text, one line per effect, so that a mismatch can be read in the
 * failure output. The text only helps the reader; run_cases also compares the effect values
 * themselves.
 */
#include "cases.hpp"

#include <cstdio>
#include <sstream>

namespace orvane::tui::testing {

Model fresh_model() {
    return Model(theme::Theme(), theme::Tier::Truecolor, theme::Glyphs::unicode(true));
}

StationRow row(const std::string& uuid, const std::string& name, uint32_t bitrate,
               const std::string& country) {
    StationRow r;
    r.uuid = uuid;
    r.name = name.empty() ? "Station " + uuid : name;
    r.url = "http://127.0.0.1/" + uuid;
    r.country = country;
    r.tags = "pop,rock";
    r.codec = "MP3";
    r.bitrate = bitrate;
    return r;
}

std::vector<StationRow> rows_abc(size_t n) {
    std::vector<StationRow> out;
    // The uuid is a single character counted up from 'a', so n = 3 gives a, b and c. Keep n at 26
    // or below to stay within the letters.
    for (size_t i = 0; i < n; ++i) out.push_back(row(std::string(1, static_cast<char>('a' + i))));
    return out;
}

Model with_rows(std::vector<StationRow> rows, size_t selected) {
    Model m = fresh_model();
    m.browse.rows = std::move(rows);
    // The rows must be in place before derive_rows works on them. `selected` is written last, so
    // the index the caller asked for is what the test starts with; it is not checked against the
    // number of rows.
    m.browse.derive_rows();
    m.browse.selected = selected;
    return m;
}

// The order matters: effect lists are compared position by position. Play carries no learned
// loudness here, so a row expected to start with one needs its own list.
Effects start_effects(const StationRow& r) {
    return {effect::Play{r.url, r.uuid}, effect::RecordHistory{r.uuid}, effect::SaveLists{}};
}

namespace {

// The quotes keep a present but empty string ('') apart from an absent one (-).
std::string opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }

std::string list(const std::vector<std::string>& v) {
    std::string out = "[";
    // The opening bracket alone has size 1, so a comma is added only once text follows it: a and b
    // give [a,b].
    for (const auto& s : v) out += (out.size() > 1 ? "," : "") + s;
    return out + "]";
}

// Visitor for std::visit, which needs a callable overload for each alternative of Effect. A new
// kind of effect therefore does not compile here until it has its text.
struct Describe {
    std::string operator()(const effect::Search& e) const {
        const auto& f = e.filters;
        const auto& q = e.query;
        std::ostringstream o;
        o << "Search{filters{status=" << model::to_name(f.status)
          << " countries=" << list(f.countries) << " tags=" << list(f.tags)
          << " codecs=" << list(f.codecs)
          << " min=" << (f.bitrate_min ? std::to_string(*f.bitrate_min) : "-")
          << " hide=" << f.hide_unplayable << "} query{name=" << opt(q.name)
          << " country=" << opt(q.countrycode) << " language=" << opt(q.language)
          << " tag=" << opt(q.tag) << " codec=" << opt(q.codec)
          << " min=" << (q.bitrate_min ? std::to_string(*q.bitrate_min) : "-") << "}}";
        return o.str();
    }
    std::string operator()(const effect::Play& e) const {
        return "Play(" + e.url + (e.uuid.empty() ? "" : " as " + e.uuid) +
               (e.learned_lufs ? " at " + number(*e.learned_lufs) + " LUFS" : "") + ")";
    }
    // Nine significant digits are enough to tell any two different floats apart: 0.6f prints as
    // 0.600000024, not as a rounded 0.6 that could hide a tiny difference.
    static std::string number(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
        return buf;
    }
    std::string operator()(const effect::Stop&) const { return "Stop"; }
    std::string operator()(const effect::SetVolume& e) const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(e.volume));
        return std::string("SetVolume(") + buf + ")";
    }
    std::string operator()(const effect::SetCrossfade& e) const {
        return std::string("SetCrossfade(") + (e.enabled ? "true" : "false") + ")";
    }
    std::string operator()(const effect::ToggleFavorite& e) const {
        return "ToggleFavorite(" + e.uuid + ")";
    }
    std::string operator()(const effect::Blacklist& e) const { return "Blacklist(" + e.uuid + ")"; }
    std::string operator()(const effect::RecordHistory& e) const {
        return "RecordHistory(" + e.uuid + ")";
    }
    std::string operator()(const effect::RecordFailure& e) const {
        return "RecordFailure(" + e.uuid + ")";
    }
    std::string operator()(const effect::SaveLists&) const { return "SaveLists"; }
    std::string operator()(const effect::ReportClick& e) const {
        return "ReportClick(" + e.uuid + ")";
    }
    std::string operator()(const effect::SongHeard& e) const {
        if (!e.heard) return "SongHeard(-)";
        return "SongHeard(" + heard(*e.heard) + ")";
    }
    std::string operator()(const effect::LoadSongs& e) const {
        return "LoadSongs('" + e.query + "' liked_only=" + (e.liked_only ? "1" : "0") + ")";
    }
    std::string operator()(const effect::LikeSong&) const { return "LikeSong"; }
    std::string operator()(const effect::PlaySongStation& e) const {
        return "PlaySongStation(" + heard(e.heard) + ")";
    }
    std::string operator()(const effect::CopyToClipboard& e) const {
        return "CopyToClipboard('" + e.text + "')";
    }
    static std::string heard(const catalog::HeardSong& h) {
        return h.station_uuid + "|" + h.station_name + "|" + h.station_url + "|" + h.title;
    }
    std::string operator()(const effect::SaveOwnStation& e) const {
        const catalog::Station& s = e.station;
        return "SaveOwnStation(" + s.stationuuid + "|" + s.name + "|" + s.url + "|" +
               s.countrycode + "|" + s.tags + "|" + s.codec + "|own=" + std::to_string(s.own) + ")";
    }
    std::string operator()(const effect::RemoveOwnStation& e) const {
        return "RemoveOwnStation(" + e.uuid + ")";
    }
    std::string operator()(const effect::Vote& e) const { return "Vote(" + e.uuid + ")"; }
    std::string operator()(const effect::SetLeveling& e) const {
        // Any mode other than Station prints as "off".
        return std::string("SetLeveling(") +
               (e.leveling.mode == audio::LoudnessMode::Station ? "station " : "off ") +
               number(e.leveling.target_lufs) + ")";
    }
    std::string operator()(const effect::SaveLoudness& e) const {
        return "SaveLoudness(" + e.uuid + " " + number(e.lufs) + " " + number(e.seconds) + ")";
    }
    std::string operator()(const effect::Pause& e) const { return e.on ? "Pause" : "Resume"; }
    std::string operator()(const effect::Seek& e) const {
        // The kind of seek is printed as its enum number, followed by the milliseconds.
        return "Seek(" + std::to_string(static_cast<int>(e.to.to)) + " " + std::to_string(e.to.ms) +
               ")";
    }
    std::string operator()(const effect::KeepSong& e) const {
        // A song without a mark prints "heard" in place of the number.
        return "KeepSong(" + (e.song.mark ? std::to_string(*e.song.mark) : std::string("heard")) +
               " " + e.song.station + ")";
    }
    std::string operator()(const effect::SetRecording& e) const {
        return std::string("SetRecording(") + (e.rec.on ? "on " : "off ") + e.rec.station + ")";
    }
};

}  // namespace

// Keeps the order of the effects and ends each with a newline; an empty list gives an empty
// string.
std::string describe(const Effects& effects) {
    std::string out;
    for (const Effect& e : effects) out += std::visit(Describe{}, e) + "\n";
    return out;
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m = fresh_model();
        // A nullptr in the table makes an empty std::function, and calling that would throw, hence
        // the test here and before `after`.
        if (c.before) c.before(m);
        Effects got = update::update(m, c.msg, fixed_now);
        // The text comparison shows what differs; the comparison below it still fails when two
        // values differ in something the text does not print. Neither ends the case, so `after`
        // runs as well.
        EXPECT_EQ(describe(got), describe(c.effects));
        EXPECT_TRUE(got == c.effects);
        if (c.after) c.after(m);
    }
}

}  // namespace orvane::tui::testing
