#pragma once
// Why a stream stopped delivering audio, kept as a value so that no way of
// ending looks like another: the server closing the body, a failed read, a
// stall, a decoder failure, or being told to stop.

#include <string>
#include <variant>

#include "core/util/fieldless.hpp"

namespace orvane::audio {

namespace end {
using fieldless_equality::operator==;  // for the data-less kinds below

// The server ended the body (a clean close of the connection).
struct ServerClosed {};
// The transport failed; `text` is its one-line message.
struct ReadError {
    std::string text;
    bool operator==(const ReadError&) const = default;
};
// Nothing arrived for `milliseconds` while playing.
struct Stall {
    unsigned milliseconds = 0;
    bool operator==(const Stall&) const = default;
};
// The container or the codec could not go on, or the audio has a format
// no stream has; `text` is the library's, or names the value.
struct DecodeFailed {
    std::string text;
    bool operator==(const DecodeFailed&) const = default;
};
// Told to stop: the only end that is not a failure.
struct Stopped {};
}  // namespace end

using EndReason =
    std::variant<end::ServerClosed, end::ReadError, end::Stall, end::DecodeFailed, end::Stopped>;

// One line for statuses and the log, e.g. "server closed the stream",
// "read error: Recv failure: Connection reset by peer", "no data for 5 s".
std::string to_text(const EndReason& r);

}  // namespace orvane::audio
