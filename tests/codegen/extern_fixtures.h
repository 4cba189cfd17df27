#pragma once

// Small programs with extern declarations, and the worker's requirements for them.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "codegen/core/externs.h"
#include "driver/records/extern_requirement.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::codegen::test {

using bir::IrType;
using bir::test::param;

inline bir::ExternEntry standard(std::string symbol) {
    return {bir::ExternEntry::Standard{"all", std::move(symbol)}};
}
inline bir::ExternEntry adhoc() {
    return {bir::ExternEntry::Adhoc{"all"}};
}
inline bir::ExternEntry inline_entry() {
    return {bir::ExternEntry::Inline{"c", "#1 + #2"}};
}
inline bir::ExternEntry opaque() {
    return {bir::ExternEntry::Opaque{}};
}

// An extern declaration whose selected entry is `entry`, implemented with @[export] by
// `exported_by` when given.
inline bir::Declaration extern_decl(std::string name, bir::List<bir::Param> params, IrType result,
                                    bir::ExternEntry entry,
                                    std::optional<std::string> exported_by = std::nullopt) {
    bir::Declaration declaration =
        bir::test::extern_function(std::move(name), std::move(params), result, entry);
    std::get<bir::Body::Extern>(declaration.body.kind).exported_by = std::move(exported_by);
    return declaration;
}

inline bir::Declaration function_decl(std::string name, bir::List<bir::Param> params,
                                      IrType result) {
    return bir::test::function(std::move(name), std::move(params), result,
                               bir::test::block({}, bir::test::unreachable()));
}

// A source in the file Demo/Net.lean of the package demo, at line `line`, column 1.
inline driver::DeclSource source_at(std::uint32_t line) {
    driver::DeclSource source;
    source.location.package = "demo";
    source.location.origin = {driver::PackageOrigin::Root{}};
    source.location.path = "Demo/Net.lean";
    source.range = driver::Range{{line, 1}, {line + 2, 1}};
    return source;
}

// The requirement of `declaration`: an operation of `facility` when given, with the Lean type
// and a source.
inline driver::ExternRequirement requirement(std::string declaration,
                                             std::optional<std::string> facility,
                                             std::optional<std::string> lean_type = std::nullopt,
                                             std::optional<driver::DeclSource> source = {}) {
    driver::ExternRequirement out;
    out.declaration = std::move(declaration);
    if (facility) out.operation = driver::OperationRef{std::move(*facility)};
    out.lean_type = std::move(lean_type);
    out.source = std::move(source);
    return out;
}

// "{root}/{path}:{line}:{column}", as the back ends show sources.
inline std::optional<std::string> describe_source(const std::optional<driver::DeclSource>& source,
                                                  std::string_view root) {
    if (!source) return std::nullopt;
    const std::string path = fmt::format("{}/{}", root, source->location.path);
    if (!source->range) return path;
    return fmt::format("{}:{}:{}", path, source->range->start.line, source->range->start.column);
}

// The C back end's provider has no hint; the Rust back end's gives one.
inline ExternProvider host_facilities(std::map<std::string, std::string> mappings = {}) {
    return {"the host's facilities", std::move(mappings), {}};
}
inline ExternProvider rust_externs(std::map<std::string, std::string> mappings = {}) {
    return {"Builder::rust_extern", std::move(mappings), [](std::string_view symbol) {
                return fmt::format(
                    "Provide a Rust mapping with Builder::rust_extern(\"{}\", "
                    "\"crate::path::to::function\")",
                    symbol);
            }};
}

}  // namespace vorpa::codegen::test
