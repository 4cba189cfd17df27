#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bir/box.h"
#include "bir/program.h"
#include "driver/records/assurance.h"
#include "driver/records/extern_requirement.h"
#include "driver/records/interface.h"
#include "driver/records/program_description.h"
#include "driver/records/source.h"
#include "error/diagnostic.h"

// The Lean worker's response: the one CBOR map of a response frame's payload, read whole
// into these records by one decoder. The readers check shapes only: versions, commits and
// names are checked by their callers once the whole response has been read.
//
// The records of the response (here and in the headers beside this one) are plain values
// that own their members and compare member by member. Each reads itself in place with
// read_cbor (cbor::read<T> gives the value or the decode error); kMessageName is how decode
// errors refer to it. Enumerations with content hold their variant in `kind`; the variant
// structs have no default member initialisers, so build them with {}.

namespace vorpa::driver {

// The Lean release and adapter the worker was built from.
struct WorkerToolchain {
    std::string lean_version;  // "4.34.1"
    std::string lean_githash;
    std::uint32_t adapter_version = 0;
    std::uint32_t bir_version = 0;

    bool operator==(const WorkerToolchain&) const = default;
    static constexpr std::string_view kMessageName = "struct WorkerToolchain";
    static bool read_cbor(cbor::Decoder& decoder, WorkerToolchain& out);
};

// Everything the worker learned about the project.
struct Success {
    std::vector<std::string> root_modules;
    OracleSymbols oracle;
    std::vector<ModuleNode> module_graph;  // every module after its imports
    // The build's inputs, "/"-separated paths relative to the project root, sorted.
    std::vector<std::string> input_files;
    bir::Program bir;
    std::vector<ExternRequirement> extern_requirements;  // by declaration name
    std::vector<SourceEntry> source_metadata;            // by name
    Interface interface;
    std::optional<EntryPoint> entry_point;
    std::vector<RuntimeExport> runtime_exports;  // in the request's order
    Assurance assurance;

    bool operator==(const Success&) const = default;
    static constexpr std::string_view kMessageName = "struct Success";
    static bool read_cbor(cbor::Decoder& decoder, Success& out);
};

// A failure carries nothing: its reasons are the response's diagnostics.
struct Outcome {
    struct Succeeded {
        bir::Box<Success> success;
        bool operator==(const Succeeded&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    std::variant<Succeeded, Failed> kind;

    // The success record, or null for a failure.
    const Success* success() const;

    bool operator==(const Outcome&) const = default;
    static constexpr std::string_view kMessageName = "enum Outcome";
    static bool read_cbor(cbor::Decoder& decoder, Outcome& out);
};

struct Response {
    std::uint32_t protocol_version = 0;
    WorkerToolchain toolchain;
    // Empty after a success; after a failure, the failure's diagnostics.
    std::vector<error::Diagnostic> diagnostics;
    Outcome outcome;

    bool operator==(const Response&) const = default;
    static constexpr std::string_view kMessageName = "struct Response";
    // Reads a response from the start of a payload; bytes after it are not looked at. A
    // response holds a whole program and recurses as deeply: read, compare and free it on
    // the pipeline thread.
    static cbor::Result<Response> read_cbor(cbor::Decoder& decoder);
    static bool read_cbor(cbor::Decoder& decoder, Response& out);
};

}  // namespace vorpa::driver
