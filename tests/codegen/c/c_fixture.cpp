// vorpa-c-fixture: runs the C back end's steps on a worker response fixture (the CBOR payload
// of a response frame), so that its output can be checked with real compilers and by eye.
//
//   vorpa-c-fixture boundary [--name NAME] RESPONSE.cbor
//       prints the Boundary of the response's Success as JSON
//
// Errors are printed as the tool prints them (error[VRPnnnn]: ...), with status 1.

#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/c/boundary_json.h"
#include "codegen/c/c_syntax.h"
#include "codegen/c/describe_boundary.h"
#include "codegen/core/externs.h"
#include "driver/error.h"
#include "driver/records/response.h"
#include "platform/fs.h"
#include "platform/thread.h"

namespace {

using namespace vorpa;

int usage() {
    std::fputs("usage: vorpa-c-fixture boundary [--name NAME] RESPONSE.cbor\n", stderr);
    return 2;
}

std::string codegen_failure(const driver::Response& response,
                            std::vector<codegen::CodegenError> errors) {
    const driver::Success& success = *response.outcome.success();
    return driver::DriverError{driver::DriverError::Codegen{success.bir.bir_version,
                                                            "v" + response.toolchain.lean_version,
                                                            std::move(errors)}}
        .text();
}

// The Boundary's JSON, or the error text.
std::expected<std::string, std::string> boundary_of(const driver::Response& response,
                                                    std::string_view name) {
    const driver::Success* success = response.outcome.success();
    if (!success) return std::unexpected(std::string("the response is a failure"));
    auto mappings =
        codegen::classify_extern_entries(success->bir.declarations, success->extern_requirements);
    if (!mappings) return std::unexpected(codegen_failure(response, {mappings.error()}));
    const codegen::ExternProvider provider{"the host's facilities", *std::move(mappings), nullptr};
    auto resolution = codegen::resolve_externs(
        success->bir.declarations, success->extern_requirements, provider, "",
        [](const auto&, std::string_view) { return std::optional<std::string>(); });
    if (!resolution) return std::unexpected(codegen_failure(response, resolution.error()));
    const std::string id = codegen::c::c_program_identifier(name);
    const std::string prefix = id + "__";
    auto boundary = codegen::c::describe_boundary(
        {id, prefix,
         success->entry_point ? std::optional<std::string>(prefix + "run_main") : std::nullopt,
         response.toolchain.lean_version, *success, success->bir, *resolution});
    if (!boundary) return std::unexpected(codegen_failure(response, boundary.error()));
    return codegen::c::boundary_json(*boundary) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "boundary") return usage();
    std::string_view name = "demo";
    std::size_t next = 1;
    if (args.size() > next && args[next] == "--name") {
        if (args.size() <= next + 1) return usage();
        name = args[next + 1];
        next += 2;
    }
    if (args.size() != next + 1) return usage();
    const std::string path(args[next]);
    const auto payload = platform::read_file(path);
    if (!payload) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(),
                     payload.error().message().c_str());
        return 1;
    }
    // Responses nest as deeply as their programs: read, compile and free them on the
    // pipeline thread.
    const auto result = platform::run_on_thread(
        "vorpa", platform::kPipelineStackSize, [&]() -> std::expected<std::string, std::string> {
            platform::cbor::Decoder decoder(
                std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
            const auto response = driver::Response::read_cbor(decoder);
            if (!response) return std::unexpected(path + ": " + response.error().text());
            return boundary_of(*response, name);
        });
    if (!result) {
        std::fprintf(stderr, "cannot start a thread: %s\n", result.error().message().c_str());
        return 1;
    }
    if (!*result) {
        std::fprintf(stderr, "%s\n", result->error().c_str());
        return 1;
    }
    std::fputs(result->value().c_str(), stdout);
    return 0;
}
