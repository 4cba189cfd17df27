/*
 * Parses the JSON of a generate request back into owned GenerateRequestParts. Each record is
 * described by a RecordShape naming its fields, and read_record calls back with the index of each
 * field it meets. The switch statements map those indices to the shape's order, so each field
 * array and its cases must stay in step. The distribution is read as a variant tagged "local" or
 * "release", and the assurance as a generic value that is converted afterwards.
 * read_generate_request prefixes any member's error with that member's name.
 */
#include "codegen/core/generate_request_reader.h"

#include <fmt/format.h>

#include "codegen/core/assurance/document_reader.h"
#include "codegen/core/boundary_json.h"
#include "distribution/artifacts_json.h"
#include "error/try.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "platform/json/variant.h"

namespace vorpa::codegen {
namespace {

using platform::json::Field;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;

// Indices 0 to 7 here are the member numbers that read_member switches on, and that the error
// prefix looks up by name.
constexpr Field kRequestFields[] = {{"protocol_version"}, {"program"},  {"boundary"},
                                    {"program_files"},    {"runtime"},  {"options"},
                                    {"extern_types"},     {"assurance"}};
constexpr RecordShape kRequestShape{"GenerateRequest", kRequestFields, false};
constexpr Field kProgramFields[] = {
    {"name"}, {"lean_version"}, {"lean_githash"}, {"bir_version"}, {"root_modules"}};
constexpr RecordShape kProgramShape{"ProgramInfo", kProgramFields, false};
constexpr Field kRuntimeFields[] = {{"version"}, {"abi_version"}, {"distribution"}};
constexpr RecordShape kRuntimeShape{"RuntimeInfo", kRuntimeFields, false};
constexpr Field kLocalFields[] = {{"dir"}};
constexpr RecordShape kLocalShape{"Local", kLocalFields, false};
constexpr Field kReleaseFields[] = {{"artifacts"}};
constexpr RecordShape kReleaseShape{"Release", kReleaseFields, false};
constexpr Field kExternTypeFields[] = {{"package"}, {"name"}};
constexpr RecordShape kExternTypeShape{"ExternType", kExternTypeFields, false};

// Field indices follow kProgramFields, and the default case is field 4, root_modules.
ReadResult<void> read_program(Reader& reader, ProgramInfo& program) {
    return platform::json::read_record(reader, kProgramShape, [&](std::size_t field) {
        switch (field) {
            case 0:
                return store(reader.read_string(), program.name);
            case 1:
                return store(reader.read_string(), program.lean_version);
            case 2:
                return store(reader.read_string(), program.lean_githash);
            case 3:
                return store(reader.read_u32(), program.bir_version);
            default:
                return platform::json::read_string_list(reader, program.root_modules);
        }
    });
}

// begin_variant resolves the tag against kNames, so index 0 means "local" and 1 means "release".
// The chosen record then fills a fresh Local or Release that becomes the source.
ReadResult<void> read_distribution(Reader& reader, distribution::Distribution& distribution) {
    constexpr std::string_view kEnum = "Distribution";
    constexpr std::string_view kNames[] = {"local", "release"};
    VORPA_TRY_ASSIGN(variant, platform::json::begin_variant(reader, kEnum, kNames));
    VORPA_TRY(platform::json::expect_content(reader, variant, true, kEnum));
    ReadResult<void> read;
    if (variant.index == 0) {
        distribution::Distribution::Local local;
        read = platform::json::read_record(reader, kLocalShape, [&](std::size_t) {
            return store(reader.read_string(), local.dir);
        });
        distribution.source = std::move(local);
    } else {
        distribution::Distribution::Release release;
        read = platform::json::read_record(reader, kReleaseShape, [&](std::size_t) {
            return distribution::read_artifacts(reader, release.artifacts);
        });
        distribution.source = std::move(release);
    }
    // A failed record returns its own error before end_variant is attempted.
    if (!read) return read;
    return platform::json::end_variant(reader, kEnum);
}

// Cases follow kRuntimeFields, and the default case is field 2, distribution.
ReadResult<void> read_runtime(Reader& reader, distribution::RuntimeInfo& runtime) {
    return platform::json::read_record(reader, kRuntimeShape, [&](std::size_t field) {
        switch (field) {
            case 0:
                return store(reader.read_string(), runtime.version);
            case 1:
                return store(reader.read_u32(), runtime.abi_version);
            default:
                return read_distribution(reader, runtime.distribution);
        }
    });
}

// Each map value is an ExternType record: field 0 goes to package and field 1 to name.
ReadResult<void> read_extern_types(Reader& reader, ExternTypeMap& extern_types) {
    return platform::json::read_map_into(reader, extern_types, [&](ExternType& type) {
        return platform::json::read_record(reader, kExternTypeShape, [&](std::size_t field) {
            return store(reader.read_string(), field == 0 ? type.package : type.name);
        });
    });
}

// A version other than kPluginProtocolVersion fails with both numbers, for example "protocol
// version 2; this vorpa reads version 3".
ReadResult<void> read_protocol_version(Reader& reader) {
    VORPA_TRY_ASSIGN(version, reader.read_u32());
    if (version != kPluginProtocolVersion) {
        return std::unexpected(reader.error(fmt::format(
            "protocol version {}; this vorpa reads version {}", version, kPluginProtocolVersion)));
    }
    return {};
}

// The assurance is first read as a generic JSON value and then converted. A conversion failure is
// rewrapped with reader.error so it carries the place where reading stopped.
ReadResult<void> read_assurance(Reader& reader, assurance::AssuranceDocument& document) {
    VORPA_TRY_ASSIGN(value, platform::json::read_value(reader));
    auto read = assurance::document_from_value(value);
    if (!read) return std::unexpected(reader.error(std::move(read.error())));
    document = *std::move(read);
    return {};
}

ReadResult<void> read_member(Reader& reader, GenerateRequestParts& parts, std::size_t member) {
    switch (member) {
        case 0:
            return read_protocol_version(reader);
        case 1:
            return read_program(reader, parts.program);
        case 2:
            return store(read_boundary(reader), parts.boundary);
        case 3:
            return platform::json::read_string_map(reader, parts.program_files);
        case 4:
            return read_runtime(reader, parts.runtime);
        case 5:
            return platform::json::read_string_map(reader, parts.options);
        case 6:
            return read_extern_types(reader, parts.extern_types);
        default:
            return read_assurance(reader, parts.assurance);
    }
}

}  // namespace

// program, options and extern_types are value members of GenerateRequest and so are copied.
// boundary, program_files, runtime and assurance are references into these parts and are valid
// only while they live.
GenerateRequest GenerateRequestParts::request() const {
    return {program, boundary, program_files, runtime, options, extern_types, assurance};
}

std::expected<GenerateRequestParts, platform::json::ReadError> read_generate_request(
    std::string_view text) {
    return platform::json::read_document<GenerateRequestParts>(
        text, [](Reader& reader, GenerateRequestParts& parts) {
            return platform::json::read_record(reader, kRequestShape, [&](std::size_t member) {
                auto read_one = read_member(reader, parts, member);
                if (!read_one) {
                    // The member's key is prefixed to the message, as in "program: missing field
                    // `name`". The place where reading stopped is kept.
                    read_one.error().message = fmt::format("{}: {}", kRequestFields[member].name,
                                                           read_one.error().message);
                }
                return read_one;
            });
        });
}

}  // namespace vorpa::codegen
