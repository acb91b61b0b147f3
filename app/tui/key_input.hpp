#pragma once
// Key translation: one terminal key event becomes at most one message,
// depending on the model's mode (overlay, search line, filter sidebar or
// station list). Navigation and editing keys are fixed here and always win;
// the actions go through the configurable key map.

#include <optional>

#include "app/term/key.hpp"
#include "app/tui/keybind.hpp"
#include "app/tui/message.hpp"
#include "app/tui/model.hpp"

namespace orvane::tui::key_input {

// The message of a key-map action.
message::Msg action_msg(keybind::Action action);

// Nothing when the key means nothing in the current mode. Press, repeat and
// release events are treated alike. A paste is a Paste message on the search
// line and nothing elsewhere (pasted text never fires actions).
std::optional<message::Msg> key_to_msg(const model::Model& model, const term::KeyEvent& key);

}  // namespace orvane::tui::key_input
