/*
 * Applies one message to the model and returns the effects it calls for. update offers the message
 * to the open song view first, hands it to the Handler visitor only when the view declines, and
 * then lets the song log catch up with the resulting model. The helpers in `rules` are shared by
 * the area classes that Handler joins. Edits meet the search delay through browse.last_edit, from
 * which debounce_due works out when a search is due.
 */
#include "app/tui/update.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/tui/songs.hpp"
#include "app/tui/update_areas.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::update {

using namespace message;
using model::FilterGroup;
using model::Model;
using model::StationRow;

namespace rules {

size_t step(size_t value, bool forward, size_t count) {
    // Going back adds count - 1 instead of subtracting 1, since size_t would wrap below zero: from
    // 0 in a cycle of 5, (0 + 4) % 5 = 4. count must not be zero.
    return forward ? (value + 1) % count : (value + count - 1) % count;
}

effect::Search search_effect(const Model& m) {
    return effect::Search{m.browse.filters, m.browse.filters.to_query(m.browse.query)};
}

void clear_group(model::BrowseFilters& f, FilterGroup group) {
    switch (group) {
        case FilterGroup::Status: f.status = model::StatusFilter::All; break;
        case FilterGroup::Country: f.countries.clear(); break;
        case FilterGroup::Tag: f.tags.clear(); break;
        case FilterGroup::Codec: f.codecs.clear(); break;
        case FilterGroup::Bitrate: f.bitrate_min.reset(); break;
    }
}

Effects notice(Model& m, Instant now, std::string text) {
    m.notice = std::move(text);
    // A newer notice replaces the text and starts the time afresh.
    m.notice_until = now + kNoticeTime;
    return {};
}

Effects stop(Model& m) {
    m.click_pending = false;
    m.status = audio::status::Idle{};
    // Only the title goes; the station's name, url and uuid stay in now_playing.
    m.now_playing.title.reset();
    return {effect::Stop{}};
}

Effects set_volume(Model& m, float level) {
    // std::clamp lets NaN through, so it would otherwise end up in the model and the effect.
    if (std::isnan(level)) return {};
    // Rounds to the nearest step: 0.33 / 0.05 is about 6.6, which becomes 7 and gives 0.35. The
    // second clamp keeps the range should the multiplication round past 1.
    float stepped = std::round(std::clamp(level, 0.0f, 1.0f) / kVolumeStep) * kVolumeStep;
    m.volume = std::clamp(stepped, 0.0f, 1.0f);
    return {effect::SetVolume{m.volume}};
}

}  // namespace rules

namespace {

// The song log's messages, kept in songs.cpp.
class SongRules {
public:
    explicit SongRules(Model& m) : m_(m) {}
    Effects operator()(msg::ToggleSongLog) { return songs::toggle_view(m_); }
    Effects operator()(msg::SongsLoaded l) { return songs::loaded(m_, std::move(l)); }
    Effects operator()(msg::SongsToggleLiked) { return songs::toggle_liked_only(m_); }
    Effects operator()(msg::CopyTitle) { return songs::copy_title(m_); }
    Effects operator()(msg::LikeSong) { return songs::like(m_); }
    Effects operator()(msg::SongLiked l) { return songs::liked(m_, l.mark); }

private:
    Model& m_;
};

// Every area's rules in one visitor: a message kind without a rule, or
// with rules in two areas, does not build.
struct Handler : rules::OverlayRules,
                 rules::BrowseRules,
                 rules::PlaybackRules,
                 rules::StationRules,
                 rules::TimeshiftRules,
                 SongRules {
    // The using-declarations below merge the bases' call operators into one overload set; without
    // them, a call would be ambiguous between the bases.
    Handler(Model& m, const Clock& clock)
        : OverlayRules(m, clock),
          BrowseRules(m, clock),
          PlaybackRules(m, clock),
          StationRules(m, clock),
          TimeshiftRules(m, clock),
          SongRules(m) {}
    using OverlayRules::operator();
    using BrowseRules::operator();
    using PlaybackRules::operator();
    using StationRules::operator();
    using TimeshiftRules::operator();
    using SongRules::operator();
};

}  // namespace

Instant steady_now() { return std::chrono::steady_clock::now(); }

// Walks from the front, remembering where the latest scalar began, and cuts there. For "aé", three
// bytes, the starts are 0 and 1, so one byte remains. An empty text stays empty.
void pop_scalar(std::string& s) {
    size_t last = 0;
    for (size_t pos = 0; pos < s.size();) {
        last = pos;
        text::next_scalar(s, pos);
    }
    s.resize(last);
}

void append_pasted(std::string& query, std::string_view pasted, size_t max_chars) {
    size_t count = text::char_count(query);
    for (size_t pos = 0; pos < pasted.size() && count < max_chars;) {
        char32_t cp = text::next_scalar(pasted, pos);
        // Skipped characters don't count towards the limit. A genuine U+FFFD in the pasted text is
        // dropped as well.
        if (text::is_control(cp) || cp == U'\uFFFD') continue;
        text::append_utf8(query, cp);
        ++count;
    }
}

Effects update(Model& m, Msg msg, const Clock& clock) {
    // The song view, while open, takes the list's and the search line's keys.
    std::optional<Effects> out = songs::view_message(m, msg);
    // The view only had a const reference, so the message is still whole and can be moved from
    // here.
    if (!out) out = std::visit(Handler(m, clock), std::move(msg));
    // Must come after the handling, whichever path it took, because it compares the log with the
    // model as the message left it.
    songs::follow_heard(m, *out);
    return std::move(*out);
}

std::optional<Instant> debounce_due(const Model& m) {
    if (!m.browse.last_edit) return std::nullopt;
    return *m.browse.last_edit + rules::kDebounce;
}

// Sets the loading flag, which search_effect alone does not; last_edit is left as it was.
Effect emit_search(Model& m) {
    m.browse.loading = true;
    return rules::search_effect(m);
}

Effects filter_clear(Model& m, bool all, Instant now) {
    model::BrowseFilters& f = m.browse.filters;
    if (all) {
        for (size_t g = 0; g < model::kFilterGroupCount; ++g)
            rules::clear_group(f, static_cast<FilterGroup>(g));
    } else if (const model::focus::Sidebar* s = m.browse.sidebar()) {
        // The remainder keeps the cast within the existing groups. With the focus outside the
        // sidebar, no group is cleared.
        rules::clear_group(f, static_cast<FilterGroup>(s->group % model::kFilterGroupCount));
    }
    m.browse.last_edit = now;
    return {rules::search_effect(m)};
}

Effects play_row(Model& m, StationRow row) {
    std::optional<float> learned;
    // Uses find, as operator[] would add an entry for a station with no learned loudness.
    if (auto it = m.learned_loudness.find(row.uuid); it != m.learned_loudness.end())
        learned = it->second;
    // Built before the moves below, which would leave row.url and row.uuid with unspecified
    // contents.
    Effects out{effect::Play{row.url, row.uuid, learned}, effect::RecordHistory{row.uuid},
                effect::SaveLists{}};
    model::NowPlaying& np = m.now_playing;
    np.country = std::move(row.country);
    np.codec = std::move(row.codec);
    np.bitrate = row.bitrate;
    np.name = std::move(row.name);
    np.url = std::move(row.url);
    np.uuid = std::move(row.uuid);
    // The old title belongs to the station played before.
    np.title.reset();
    m.click_pending = true;
    return out;
}

}  // namespace orvane::tui::update
