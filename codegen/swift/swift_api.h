#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/source_writer.h"
#include "codegen/swift/swift_model.h"

// The one Swift source file of a generated package: the program value and the types (first
// half); the facilities, async facilities, exported functions,
// `main` and the assurance document (second half). Every name was claimed in the model, so
// writing cannot fail; a position outside a list is a broken invariant of the boundary.
namespace vorpa::codegen::swift {

struct SwiftApiInput {
    const GenerateRequest& request;
    const SwiftModel& model;
    const ExternTypeBindings& extern_types;
    const std::vector<bool>& equatable;  // by table declaration: conforms to Equatable
    const std::vector<bool>& sendable;   // by table declaration: conforms to Sendable
    const std::vector<bool>& deep;       // by table declaration: values nest without bound
    std::string_view c_target;
    std::string_view module;  // the Swift module, which refusals name functions by
};

std::string write_swift_api(const SwiftApiInput& input);

// The halves, in file order.
void write_swift_api_types(SourceWriter& w, const SwiftApiInput& input);
void write_swift_api_calls(SourceWriter& w, const SwiftApiInput& input);

// The generic clause of a declaration with `count` type parameters: "" or "<A, B>".
std::string swift_generic_clause(const SwiftModel& model, std::uint32_t count);

}  // namespace vorpa::codegen::swift
