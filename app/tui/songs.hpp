#pragma once
// The song log's share of `update`: following the song heard for the log,
// the song view (its rows, search, cursor and liked-only switch), copying a
// title and liking the song heard. Pure, like the rest of `update`.

#include <optional>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"

namespace orvane::tui::songs {

using message::Effects;

// The song heard as the model shows it: the stream title of the station
// started while it plays (or connects again after a drop); nothing when no
// title is heard.
std::optional<catalog::HeardSong> heard_of(const model::Model& m);

// Run after every message: when the song heard is no longer the one the log
// was last told of, tells it (a SongHeard at the end of `out`), drops the
// like mark and, with the view open, asks for its rows again.
void follow_heard(model::Model& m, Effects& out);

// The song view's own messages.
Effects toggle_view(model::Model& m);
Effects loaded(model::Model& m, message::msg::SongsLoaded l);
Effects toggle_liked_only(model::Model& m);
// The title under the view's cursor, else the title heard.
Effects copy_title(model::Model& m);
Effects like(model::Model& m);
Effects liked(model::Model& m, const catalog::LikeMark& mark);

// While the view is open it takes the messages of the list and the search
// line (cursor, page, wheel, Enter, typing, paste, close); nothing for any
// other message, or when the view is closed.
std::optional<Effects> view_message(model::Model& m, const message::Msg& msg);

}  // namespace orvane::tui::songs
