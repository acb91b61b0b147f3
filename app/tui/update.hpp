#pragma once
// The only code that changes the Model while the interactive mode runs: one
// message in, the model changed in place, the effects for the runner out. No
// input or output of its own; the one outside value it reads is the clock,
// when the query or the filters are edited (for the search debounce) and
// when the sleep timer is set.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"

namespace orvane::tui::update {

using Instant = std::chrono::steady_clock::time_point;
// The source of "now" for edits; tests pass a fixed instant.
using Clock = std::function<Instant()>;

// The monotonic clock.
Instant steady_now();

message::Effects update(model::Model& m, message::Msg msg, const Clock& clock);
inline message::Effects update(model::Model& m, message::Msg msg) {
    return update(m, std::move(msg), steady_now);
}

// When the search after the last edit of the query or the filters is due
// (a Tick at or after it sends it); nothing when no edit is waiting.
std::optional<Instant> debounce_due(const model::Model& m);

// Marks a search as outstanding and builds it from the current filters and
// query.
message::Effect emit_search(model::Model& m);

// Clears the focused sidebar group (or, with `all`, every group but the hide
// flag), notes the edit time and returns the Search effect.
message::Effects filter_clear(model::Model& m, bool all, Instant now);

// Characters a paste may bring a search line up to.
inline constexpr size_t kMaxPastedQuery = 256;

// Removes the last scalar of a UTF-8 text (an invalid byte counts as one).
void pop_scalar(std::string& s);
// Appends the printable characters of `pasted` to `query` until it holds
// `max_chars` characters; control characters, line breaks and invalid bytes
// are dropped.
void append_pasted(std::string& query, std::string_view pasted, size_t max_chars = kMaxPastedQuery);

// Starts `row`: Play, RecordHistory, SaveLists, and the header now shows it.
// Leaves the cursor and the retry counter alone.
message::Effects play_row(model::Model& m, model::StationRow row);

}  // namespace orvane::tui::update
