#pragma once
// What the interface keeps of the song log: the song view's rows, search and
// cursor, and the song heard as the log was last told of it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/song_log.hpp"

namespace orvane::tui::model {

struct SongView {
    std::vector<catalog::Song> rows;  // as the worker sent them, newest first
    std::string query;                // the search as typed
    size_t selected = 0;              // index into rows
    bool search_active = false;
    bool liked_only = false;
    bool loading = false;  // a listing was asked for and has not come
    // A line about the last copy or like, shown in the view.
    std::optional<std::string> notice;
    // The song heard, as last sent to the log (nothing: no title heard),
    // and whether the listener liked it.
    std::optional<catalog::HeardSong> heard;
    bool heard_liked = false;

    const catalog::Song* cursor_row() const {
        return selected < rows.size() ? &rows[selected] : nullptr;
    }
    bool operator==(const SongView&) const = default;
};

}  // namespace orvane::tui::model
