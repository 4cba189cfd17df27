#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "driver/records/response.h"
#include "driver/worker_request.h"
#include "error/error.h"

// The frames in which the tool and the Lean worker exchange one request and one response
// per run, each as the whole content of a file: a 17-byte header (the magic "VRPF", the kind,
// the protocol version and the payload length, integers little-endian) followed by the
// payload, one CBOR item.

namespace vorpa::driver {

inline constexpr std::string_view kFrameMagic = "VRPF";
inline constexpr std::size_t kFrameHeaderSize = 17;

enum class FrameKind : std::uint8_t { Request = 1, Response = 2 };

// A failure of the frame layer. Its text is what the user sees behind
// "worker protocol error: ".
struct ProtocolError {
    struct Truncated {
        bool operator==(const Truncated&) const = default;
    };
    struct BadMagic {
        bool operator==(const BadMagic&) const = default;
    };
    struct UnexpectedKind {
        FrameKind expected;
        std::uint8_t found;
        bool operator==(const UnexpectedKind&) const = default;
    };
    struct UnsupportedVersion {
        std::uint32_t found;
        bool operator==(const UnsupportedVersion&) const = default;
    };
    struct LengthMismatch {
        std::uint64_t declared;
        std::uint64_t actual;
        bool operator==(const LengthMismatch&) const = default;
    };
    // The payload is not a response; the text is the CBOR reader's error.
    struct InvalidPayload {
        std::string text;
        bool operator==(const InvalidPayload&) const = default;
    };
    // The request cannot be written; the text is the CBOR writer's error.
    struct Encode {
        std::string text;
        bool operator==(const Encode&) const = default;
    };

    using Kind = std::variant<Truncated, BadMagic, UnexpectedKind, UnsupportedVersion,
                              LengthMismatch, InvalidPayload, Encode>;
    Kind kind;

    bool operator==(const ProtocolError&) const = default;
    std::string text() const;
};

// The DriverError of kind Protocol (VRP0306) that carries the error's text.
error::DriverError to_driver_error(const ProtocolError& error);

// The complete request frame, assembled in one buffer of its final size.
std::expected<std::string, ProtocolError> encode_request_frame(const Request& request);

// Checks a response frame (the bytes of the whole file) and reads its payload as one
// Response; bytes after the Response inside the payload are not looked at. A response
// recurses as deeply as its program: decode and drop it on the pipeline thread.
std::expected<Response, ProtocolError> decode_response_frame(std::string_view frame);

}  // namespace vorpa::driver
