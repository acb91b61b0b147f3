#pragma once
// URL references as playlists write them: split, resolved against the
// playlist's own URL (RFC 3986, section 5), and checked before a fetch.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::net {

// The five parts of a URL reference (RFC 3986, appendix B), undecoded. An
// absent part differs from an empty one ("a?" has an empty query).
struct UrlParts {
    std::optional<std::string> scheme;  // as written; compare case-insensitively
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

UrlParts split_url(std::string_view reference);
std::string join_url(const UrlParts& parts);

// `reference` resolved against `base` (RFC 3986, section 5.2: a relative
// path is merged with the base's directory and "." and ".." segments are
// removed). None when `base` has no scheme.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// True for an absolute http: or https: URL (scheme in any case) with a host,
// and with no space, control character or backslash anywhere. Everything else
// (file:, a local path, data:, ftp:, an empty host) is refused, so outside
// text never makes the program open a local file or another protocol.
bool is_http_url(std::string_view url);

// True for a DNS host name: dot-separated labels of ASCII letters, digits
// and '-', 253 bytes at most. A name from a lookup becomes a URL's host only
// when it is one, so no '@', '/', ':' or '?' in it can change what the URL
// points at.
bool is_host_name(std::string_view name);

// Percent-encodes the bytes a playlist may hold raw but a URL may not: space,
// '"', '<', '>', '^', '`', '{', '|', '}' and every byte from 0x80.
// Control characters are left as they are, for is_http_url to refuse.
std::string escape_url_text(std::string_view text);

}  // namespace orvane::net
