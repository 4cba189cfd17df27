#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/lean_options.h"
#include "driver/build_context.h"
#include "driver/project.h"
#include "driver/versions.h"
#include "platform/cbor/encoder.h"

// What one analysis asks of the Lean worker. The tool writes it as the CBOR payload of the
// request frame: every record a map whose keys stand in the order of the members below (the
// worker accepts any order), every list an array in the order held here.

namespace vorpa::driver {

// A Lean option set for the import and every metaprogram the worker runs.
struct CompilerOption {
    std::string name;  // e.g. a dotted path such as maxHeartbeats
    std::string value;

    bool operator==(const CompilerOption&) const = default;
    void write_cbor(platform::cbor::Encoder& encoder) const;
};

// Which declarations the worker exports.
struct ExportPolicy {
    std::vector<std::string> declarations;
    std::vector<std::string> modules;
    bool roots = false;  // also the root modules and their submodules

    bool operator==(const ExportPolicy&) const = default;
};

// The machine the program is built for.
struct Target {
    std::string triple;
    std::uint32_t pointer_width = 64;
    Endian endian = Endian::Little;

    bool operator==(const Target&) const = default;
};

struct DiagnosticOptions {
    std::uint32_t max_errors = 0;  // 0 keeps every diagnostic of a failure

    bool operator==(const DiagnosticOptions&) const = default;
};

struct Request {
    std::uint32_t protocol_version = kProtocolVersion;
    std::string bridge_version;  // the tool's own version
    std::string project_root;    // absolute
    // The modules of the root package that form the program; absent: the root modules of
    // its default targets, as Lake resolves them ("default_targets").
    std::optional<std::vector<std::string>> roots;
    ExportPolicy export_policy;
    std::string host_triple;
    Target target;
    std::vector<CompilerOption> compiler_options;
    bool hermetic = false;
    DiagnosticOptions diagnostics;
    // The export symbols of the Lean definitions that the runtime library calls, in the
    // order of its table.
    std::vector<std::string> runtime_exports;
    // Imported only for their assurance records, never part of the program.
    std::vector<std::string> assurance_modules;

    bool operator==(const Request&) const = default;
    // Appends the request's map, keys in declaration order.
    void write_cbor(platform::cbor::Encoder& encoder) const;
};

// The request of an analysis of `project` with the `[lean]` settings in force, for the
// context's target.
Request build_request(const config::LeanOptions& settings, const LeanProject& project,
                      const BuildContext& context);

}  // namespace vorpa::driver
