#pragma once
// Setting the clipboard through the terminal: the OSC 52 sequence, which the
// terminal (or tmux with `set-clipboard on`) turns into a clipboard entry,
// also over SSH.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::term {

// Text longer than this many bytes is cut (at a character boundary) before
// it is encoded: some terminals drop longer sequences whole.
inline constexpr size_t kMaxClipboardBytes = 4096;

// "ESC ] 52 ; c ; BASE64 BEL" putting `text` on the clipboard. The text is
// outside text: it is cleaned as the interface shows it first (control
// characters and line breaks never reach the clipboard, where a paste into a
// shell would act on them).
std::string clipboard_sequence(std::string_view text);

}  // namespace orvane::term
