/*
 * Encodes worker requests into framed byte strings, and decodes and validates response frames. A
 * frame is a fixed header (magic, a kind byte, the protocol version as a little-endian 32-bit
 * value and the payload length as a little-endian 64-bit value) followed by a CBOR payload.
 * Decoding checks each header field in turn before parsing the payload. Every failure becomes a
 * ProtocolError, whose text() gives the message and which to_driver_error wraps as
 * DriverError::Protocol.
 */
#include "driver/worker_frame.h"

#include <cstring>
#include <span>

#include <fmt/format.h>

#include "driver/versions.h"
#include "platform/cbor/decoder.h"
#include "platform/overloaded.h"

namespace vorpa::driver {
namespace {

// Writes the low width bytes of value, least significant first, into storage that is already
// sized; nothing is appended, so the caller must make room.
void put_le(std::string& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Reads width bytes, least significant first; casting through unsigned char keeps bytes of 0x80
// and above from sign-extending.
std::uint64_t get_le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

std::string_view kind_name(FrameKind kind) {
    return kind == FrameKind::Request ? "Request" : "Response";
}

}  // namespace

std::string ProtocolError::text() const {
    return std::visit(
        Overloaded{
            [](const Truncated&) { return std::string("truncated vorpa protocol frame"); },
            [](const BadMagic&) { return std::string("invalid vorpa protocol frame magic"); },
            [](const UnexpectedKind& e) {
                return fmt::format("expected a {} frame, found frame kind {}",
                                   kind_name(e.expected), e.found);
            },
            [](const UnsupportedVersion& e) {
                return fmt::format("worker speaks protocol version {}, but vorpa implements {}",
                                   e.found, kProtocolVersion);
            },
            [](const LengthMismatch& e) {
                return fmt::format("frame declares {} payload bytes but carries {}", e.declared,
                                   e.actual);
            },
            [](const InvalidPayload& e) { return "invalid protocol payload: " + e.text; },
            [](const Encode& e) { return "cannot encode protocol payload: " + e.text; },
        },
        kind);
}

error::DriverError to_driver_error(const ProtocolError& error) {
    return error::DriverError::Protocol{error.text()};
}

std::expected<std::string, ProtocolError> encode_request_frame(const Request& request) {
    std::string payload;
    platform::cbor::Encoder encoder(payload);
    request.write_cbor(encoder);
    if (const auto status = encoder.status(); !status) {
        return std::unexpected(ProtocolError{ProtocolError::Encode{status.error().message}});
    }
    // Header fields fill bytes 0 to 16: magic from 0, kind at 4, version at 5 to 8, payload length
    // at 9 to 16. A 300-byte payload writes its length as 2C 01 followed by six zero bytes.
    std::string frame(kFrameHeaderSize + payload.size(), '\0');
    std::memcpy(frame.data(), kFrameMagic.data(), kFrameMagic.size());
    frame[4] = static_cast<char>(FrameKind::Request);
    put_le(frame, 5, kProtocolVersion, 4);
    put_le(frame, 9, payload.size(), 8);
    std::memcpy(frame.data() + kFrameHeaderSize, payload.data(), payload.size());
    return frame;
}

std::expected<Response, ProtocolError> decode_response_frame(std::string_view frame) {
    const auto fail = [](ProtocolError::Kind kind) {
        return std::unexpected(ProtocolError{std::move(kind)});
    };
    // The size check comes first, so every fixed-offset read below stays inside the frame and the
    // subtraction computing actual cannot underflow.
    if (frame.size() < kFrameHeaderSize) return fail(ProtocolError::Truncated{});
    if (frame.substr(0, 4) != kFrameMagic) return fail(ProtocolError::BadMagic{});
    const auto kind = static_cast<std::uint8_t>(frame[4]);
    if (kind != static_cast<std::uint8_t>(FrameKind::Response)) {
        return fail(ProtocolError::UnexpectedKind{FrameKind::Response, kind});
    }
    const auto version = static_cast<std::uint32_t>(get_le(frame, 5, 4));
    if (version != kProtocolVersion) return fail(ProtocolError::UnsupportedVersion{version});
    const std::uint64_t declared = get_le(frame, 9, 8);
    const std::uint64_t actual = frame.size() - kFrameHeaderSize;
    // The declared length must match exactly; extra or missing bytes are rejected rather than
    // truncated or waited for.
    if (declared != actual) return fail(ProtocolError::LengthMismatch{declared, actual});

    const std::string_view payload = frame.substr(kFrameHeaderSize);
    // The nesting budget bounds how deep the CBOR decoder will descend into the payload.
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
        platform::cbor::kNestingBudget);
    auto response = Response::read_cbor(decoder);
    if (!response) return fail(ProtocolError::InvalidPayload{response.error().text()});
    // The payload carries its own protocol version, which is checked again against the same
    // constant as the header.
    if (response->protocol_version != kProtocolVersion) {
        return fail(ProtocolError::UnsupportedVersion{response->protocol_version});
    }
    return *std::move(response);
}

}  // namespace vorpa::driver
