// vorpa_dump_response PAYLOAD.cbor: prints a worker response payload (the CBOR after a
// response frame's header, as the fixtures hold it) as JSON, so that fixtures can be
// inspected by eye. A payload that does not read prints the decode error and exits with 1.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>

#include "driver/records/response.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/driver/records/response_json.h"

int main(int argc, char** argv) {
    using namespace vorpa;
    if (argc != 2) {
        std::fputs("usage: vorpa_dump_response PAYLOAD.cbor\n", stderr);
        return 2;
    }
    const auto payload = platform::read_file(argv[1]);
    if (!payload) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], payload.error().message().c_str());
        return 1;
    }
    // Responses nest as deeply as their programs: read and free them on the pipeline thread.
    const auto dumped = platform::run_on_thread(
        "vorpa", platform::kPipelineStackSize, [&]() -> std::expected<std::string, std::string> {
            platform::cbor::Decoder decoder(
                std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
            const auto response = driver::Response::read_cbor(decoder);
            if (!response) {
                return std::unexpected(response.error().text());
            }
            return driver::test::response_json(*response);
        });
    if (!dumped) {
        std::fprintf(stderr, "cannot start a thread: %s\n", dumped.error().message().c_str());
        return 1;
    }
    if (!*dumped) {
        std::fprintf(stderr, "%s: %s\n", argv[1], dumped->error().c_str());
        return 1;
    }
    std::fputs(dumped->value().c_str(), stdout);
    return 0;
}
