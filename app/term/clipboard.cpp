/*
 * Cleans text, cuts it to the size limit and wraps its Base64 form in a clipboard escape sequence.
 */
#include "app/term/clipboard.hpp"

#include <openssl/evp.h>

#include "core/text/text.hpp"

namespace orvane::term {

std::string clipboard_sequence(std::string_view text) {
    const std::string clean = text::display_text(text);
    const std::string_view cut = text::utf8_prefix(clean, kMaxClipboardBytes);
    // Four characters for every three bytes, and the terminating NUL.
    std::string encoded(4 * ((cut.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(cut.data()),
                                  static_cast<int>(cut.size()));
    // The returned length leaves out the NUL, so it is trimmed here: 4096 input bytes give 5464
    // characters.
    encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return "\x1b]52;c;" + encoded + "\x07";
}

}  // namespace orvane::term
