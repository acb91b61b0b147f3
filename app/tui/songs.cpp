/*
 * Keeps the model's song view in step with playback, the listener's input and the worker's
 * answers, by changing the Model in place and returning the effects to run. While the songs
 * overlay is open, view_message passes messages to ViewHandler, whose query edits go through
 * reload and ask for a new listing; loaded accepts an answer only if it still fits the query and
 * the liked_only switch. Separately, follow_heard compares what is playing with the song last sent
 * to the log and reports a change once. That stored song is also what like and liked work from.
 */
#include "app/tui/songs.hpp"

#include <algorithm>
#include <utility>

#include "app/tui/update.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::songs {

namespace {

using namespace message;
using model::Model;
using model::Overlay;

constexpr size_t kPageSize = model::kPageRows;

// Buffering does not count as sounding, but Reconnecting does. A true result also guarantees that
// now_playing.title holds a value, which heard_is and heard_of rely on when they dereference it.
bool title_heard(const Model& m) {
    const bool sounding = std::holds_alternative<audio::status::Playing>(m.status) ||
                          std::holds_alternative<audio::status::Reconnecting>(m.status);
    return sounding && m.now_playing.title && !m.now_playing.title->empty();
}

// heard_of(m) == heard, without building the song: this runs after every
// message, the analyzer's thirty ticks a second among them.
bool heard_is(const Model& m, const std::optional<catalog::HeardSong>& heard) {
    if (!title_heard(m)) return !heard;
    const model::NowPlaying& np = m.now_playing;
    // The empty-string defaults must match those in heard_of. If they differed, a station lacking
    // one of these fields would never compare equal, and follow_heard would send SongHeard after
    // each message.
    return heard && heard->title == *np.title && heard->station_uuid == np.uuid.value_or("") &&
           heard->station_name == np.name.value_or("") && heard->station_url == np.url.value_or("");
}

// The old rows stay in place until loaded replaces them.
Effect load(Model& m) {
    m.songs.loading = true;
    return effect::LoadSongs{m.songs.query, m.songs.liked_only};
}

// A new search or switch: the rows are asked for again from the top.
Effects reload(Model& m) {
    m.songs.selected = 0;
    return {load(m)};
}

// Works in signed numbers so that a step up cannot wrap: with 5 rows and the cursor at 3, -10
// gives 0 and +10 gives 4. Empty rows return early, as the upper bound would be -1, below the
// lower one.
void move_cursor(model::SongView& v, long long by) {
    if (v.rows.empty()) return;
    const long long last = static_cast<long long>(v.rows.size()) - 1;
    v.selected =
        static_cast<size_t>(std::clamp(static_cast<long long>(v.selected) + by, 0LL, last));
}

// The messages of an open view; nothing for those it leaves alone.
struct ViewHandler {
    Model& m;
    // Must stay declared after m, because members are initialized in declaration order and this
    // one binds through m.
    model::SongView& v = m.songs;

    std::optional<Effects> operator()(const msg::SelectNext&) { return step(true); }
    std::optional<Effects> operator()(const msg::SelectPrev&) { return step(false); }
    std::optional<Effects> operator()(const msg::PageDown&) { return moved(kPageSize); }
    std::optional<Effects> operator()(const msg::PageUp&) {
        return moved(-static_cast<long long>(kPageSize));
    }
    std::optional<Effects> operator()(const msg::ScrollList& s) { return moved(s.rows); }
    std::optional<Effects> operator()(const msg::PlaySelected&) {
        const catalog::Song* row = v.cursor_row();
        if (row == nullptr) return Effects{};
        Effects out{effect::PlaySongStation{row->heard}};
        close();
        return out;
    }
    std::optional<Effects> operator()(const msg::CloseOverlay&) {
        close();
        return Effects{};
    }
    std::optional<Effects> operator()(const msg::SearchStart&) {
        v.search_active = true;
        return Effects{};
    }
    // Only typing ends here; each edit has already asked for its rows.
    std::optional<Effects> operator()(const msg::SearchSubmit&) {
        v.search_active = false;
        return Effects{};
    }
    std::optional<Effects> operator()(const msg::SearchInput& in) {
        return edit([&](std::string& q) { text::append_utf8(q, in.ch); });
    }
    std::optional<Effects> operator()(const msg::Paste& p) {
        return edit([&](std::string& q) { update::append_pasted(q, p.text); });
    }
    std::optional<Effects> operator()(const msg::SearchBackspace&) {
        return edit(update::pop_scalar);
    }
    std::optional<Effects> operator()(const msg::SearchClear&) {
        return edit([](std::string& q) { q.clear(); });
    }
    // Catches the remaining message types; for an exact match the plain overloads above win over a
    // template.
    template <class Other>
    std::optional<Effects> operator()(const Other&) {
        return std::nullopt;
    }

    std::optional<Effects> step(bool down) {
        v.notice.reset();
        const size_t n = v.rows.size();
        // Wraps at both ends. Adding n - 1 avoids going below zero in unsigned arithmetic: with 5
        // rows, up from 0 gives 4 % 5 = 4.
        if (n > 0) v.selected = down ? (v.selected + 1) % n : (v.selected + n - 1) % n;
        return Effects{};
    }
    std::optional<Effects> moved(long long by) {
        v.notice.reset();
        move_cursor(v, by);
        return Effects{};
    }
    template <class F>
    std::optional<Effects> edit(F change) {
        // Outside search mode the edit is consumed without effect, not handed back as unhandled.
        if (!v.search_active) return Effects{};
        v.notice.reset();
        change(v.query);
        return reload(m);
    }
    void close() {
        v.search_active = false;
        v.notice.reset();
        m.overlay = Overlay::None;
    }
};

}  // namespace

std::optional<catalog::HeardSong> heard_of(const Model& m) {
    if (!title_heard(m)) return std::nullopt;
    const model::NowPlaying& np = m.now_playing;
    return catalog::HeardSong{np.uuid.value_or(""), np.name.value_or(""), np.url.value_or(""),
                              *np.title};
}

// Effects run in list order, so SongHeard has to precede the load for the new listing to include
// the song. When the title ends, an empty value is sent once.
void follow_heard(Model& m, Effects& out) {
    if (heard_is(m, m.songs.heard)) return;
    m.songs.heard = heard_of(m);
    m.songs.heard_liked = false;
    out.push_back(effect::SongHeard{m.songs.heard});
    // The log now lists the new song: an open view shows it.
    if (m.overlay == Overlay::Songs) out.push_back(load(m));
}

Effects toggle_view(Model& m) {
    if (m.overlay == Overlay::Songs) {
        m.overlay = Overlay::None;
        m.songs.search_active = false;
        return {};
    }
    m.overlay = Overlay::Songs;
    m.songs.notice.reset();
    return reload(m);
}

// A stale answer returns before loading is cleared, since the matching one is still awaited. A
// shorter list pulls the cursor back: index 7 with 5 rows becomes 4.
Effects loaded(Model& m, msg::SongsLoaded l) {
    model::SongView& v = m.songs;
    // An answer to a search typed over since.
    if (l.query != v.query || l.liked_only != v.liked_only) return {};
    v.rows = std::move(l.rows);
    v.loading = false;
    if (v.selected >= v.rows.size()) v.selected = v.rows.empty() ? 0 : v.rows.size() - 1;
    return {};
}

Effects toggle_liked_only(Model& m) {
    m.songs.liked_only = !m.songs.liked_only;
    m.songs.notice.reset();
    return reload(m);
}

// With the view open only the row under the cursor counts; if there is none, nothing is copied,
// even while a song plays.
Effects copy_title(Model& m) {
    const std::string* title = nullptr;
    if (m.overlay == Overlay::Songs) {
        if (const catalog::Song* row = m.songs.cursor_row()) title = &row->heard.title;
    } else if (m.now_playing.title && !m.now_playing.title->empty()) {
        title = &*m.now_playing.title;
    }
    if (title == nullptr) return {};
    m.songs.notice = "copied: " + *title;
    return {effect::CopyToClipboard{*title}};
}

Effects like(Model& m) {
    if (!m.songs.heard) {
        m.songs.notice = "no song is playing";
        return {};
    }
    return {effect::LikeSong{}};
}

Effects liked(Model& m, const catalog::LikeMark& mark) {
    model::SongView& v = m.songs;
    // The song may have changed while the worker answered.
    if (v.heard && *v.heard == mark.heard) v.heard_liked = mark.liked;
    for (catalog::Song& row : v.rows)
        if (row.id == mark.id) row.liked = mark.liked;
    v.notice = (mark.liked ? "♥ liked: " : "no longer liked: ") + mark.heard.title;
    // Under liked_only the change may add or remove a row, so the list is fetched again. Using
    // load rather than reload keeps the cursor where it is.
    if (m.overlay == Overlay::Songs && v.liked_only) return {load(m)};
    return {};
}

// An empty list means the message was handled with nothing to run; nullopt means the view left it
// alone or is closed.
std::optional<Effects> view_message(Model& m, const Msg& msg) {
    if (m.overlay != Overlay::Songs) return std::nullopt;
    return std::visit(ViewHandler{m}, msg);
}

}  // namespace orvane::tui::songs
