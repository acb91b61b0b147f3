/*
 * Splits URL text into its parts, resolves references against a base, and checks or escapes text
 * before it is used as a URL. resolve_url and is_http_url both build on split_url, and join_url
 * puts the parts back together. Nothing here decodes percent escapes or keeps state between calls.
 * Raw text has to go through escape_url_text before is_http_url, which refuses a plain space.
 */
#include "core/net/url.hpp"

namespace orvane::net {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme(std::string_view s) {
    // A scheme starts with a letter, so "7up:x" has none and stays a path.
    if (s.empty() || !is_alpha(s[0])) return false;
    for (char c : s)
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
    // Whole segments move from `in` to `out`, each with its leading slash. For "/a/b/../c", out
    // grows to "/a/b", ".." cuts it to "/a", and "/c" makes it "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Takes "/." and leaves the second slash to begin the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment of out. With none left, the ".." has no effect: "/../a" gives
            // "/a".
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Searching from 1 skips the segment's own slash; from 0 nothing would be taken and
            // the loop would not end.
            size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// RFC 3986, section 5.2.3.
std::string merge(const UrlParts& base, std::string_view path) {
    if (base.authority && base.path.empty()) return "/" + std::string(path);
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(path);
    return base.path.substr(0, slash + 1) + std::string(path);
}

}  // namespace

UrlParts split_url(std::string_view s) {
    UrlParts p;
    // The fragment goes first, then the query, as each may hold the delimiters looked for later:
    // "a?b#c?d" has query "b" and fragment "c?d".
    if (size_t fragment = s.find('#'); fragment != std::string_view::npos) {
        p.fragment = std::string(s.substr(fragment + 1));
        s = s.substr(0, fragment);
    }
    if (size_t query = s.find('?'); query != std::string_view::npos) {
        p.query = std::string(s.substr(query + 1));
        s = s.substr(0, query);
    }
    // Only a valid scheme before the first colon counts: "a/b:c" is all path, but "song:1" has the
    // scheme "song".
    if (size_t colon = s.find(':'); colon != std::string_view::npos) {
        std::string_view scheme = s.substr(0, colon);
        if (scheme.find('/') == std::string_view::npos && is_scheme(scheme)) {
            p.scheme = std::string(scheme);
            s.remove_prefix(colon + 1);
        }
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        size_t end = s.find('/');
        if (end == std::string_view::npos) end = s.size();
        p.authority = std::string(s.substr(0, end));
        s.remove_prefix(end);
    }
    p.path = std::string(s);
    return p;
}

// A part that is present but empty keeps its delimiter, so "a?" split and joined is "a?" again.
std::string join_url(const UrlParts& p) {
    std::string out;
    if (p.scheme) out += *p.scheme + ":";
    if (p.authority) out += "//" + *p.authority;
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

std::optional<std::string> resolve_url(std::string_view base_text, std::string_view reference) {
    const UrlParts base = split_url(base_text);
    // Checked first, so even an absolute reference gives none when the base has no scheme.
    if (!base.scheme) return std::nullopt;
    UrlParts r = split_url(reference);
    UrlParts t;
    t.fragment = r.fragment;
    if (r.scheme) {
        t = std::move(r);
        t.path = remove_dot_segments(t.path);
        return join_url(t);
    }
    t.scheme = base.scheme;
    if (r.authority) {
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
        return join_url(t);
    }
    t.authority = base.authority;
    if (r.path.empty()) {
        t.path = base.path;
        t.query = r.query ? r.query : base.query;
    } else {
        t.path = remove_dot_segments(r.path.starts_with('/') ? r.path : merge(base, r.path));
        t.query = r.query;
    }
    return join_url(t);
}

bool is_host_name(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);  // the root's dot
    if (name.empty() || name.size() > 253) return false;
    // Length of the current label; 0 at a dot or at the end means an empty label, so "a..b" and
    // ".a" are refused.
    size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (is_alpha(c) || (c >= '0' && c <= '9') || c == '-') {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

bool is_http_url(std::string_view url) {
    for (char c : url) {
        // As a signed char, a byte from 0x80 would be negative and count as a control character.
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '\\') return false;
    }
    const UrlParts p = split_url(url);
    if (!p.scheme || !p.authority) return false;
    std::string scheme = *p.scheme;
    // Sets the lower-case bit: 'H' (0x48) becomes 'h' (0x68). The digits, '+', '-' and '.' of a
    // scheme already have it and stay the same.
    for (char& c : scheme) c = static_cast<char>(c | 0x20);
    if (scheme != "http" && scheme != "https") return false;
    // The host: the authority without user information and port.
    std::string_view host = *p.authority;
    // User information goes before the port is cut, as it may hold a colon: "u:p@h:80" becomes
    // "h:80", then "h".
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) {  // an IPv6 literal
        size_t close = host.find(']');
        // "[]" has its bracket at 1 and is refused as empty.
        return close != std::string_view::npos && close > 1;
    }
    if (size_t colon = host.find(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    return !host.empty();
}

std::string escape_url_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // '%' is not in the list, so existing escapes stay and a second pass changes nothing. A
        // space (0x20) becomes "%20", the byte 0xC3 "%C3".
        if (b >= 0x80 || std::string_view(" \"<>^`{|}").find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace orvane::net
