/*
 * Turns an EndReason into its one-line text by visiting the variant, so an alternative added
 * without an overload here fails to compile.
 */
#include "core/stream/end_reason.hpp"

namespace orvane::audio {

std::string to_text(const EndReason& r) {
    struct Visitor {
        std::string operator()(const end::ServerClosed&) const {
            return "server closed the stream";
        }
        std::string operator()(const end::ReadError& e) const { return "read error: " + e.text; }
        std::string operator()(const end::Stall& s) const {
            // Integer division cuts instead of rounding: 5000 ms gives "5", 1250 ms gives "1.2"
            // and 1050 ms gives "1.0".
            std::string secs = std::to_string(s.milliseconds / 1000);
            // Tenths only when the limit is not whole seconds (a test's).
            if (s.milliseconds % 1000 != 0)
                secs += "." + std::to_string(s.milliseconds % 1000 / 100);
            return "no data for " + secs + " s";
        }
        std::string operator()(const end::DecodeFailed& e) const {
            return "decode failed: " + e.text;
        }
        std::string operator()(const end::Stopped&) const { return "stopped"; }
    };
    return std::visit(Visitor{}, r);
}

}  // namespace orvane::audio
