#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/records/source.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

// The host side of a compiled C program: its entry points, what each exported function takes
// and returns in the wire format, the type declarations those values refer to, and the
// operations of facilities the host implements. Every host generator builds on it, and
// generator plug-ins receive it as JSON. Indices in Inductive types and in async results
// refer to the declarations of `table`.
namespace vorpa::codegen {

struct NamedType {
    std::string lean_name;
    std::vector<std::string> params;  // empty for an opaque declaration
    bool structure = false;           // a structure that is not opaque
    bool opaque = false;
    std::string fingerprint;  // the layout fingerprint, 64 lowercase hex digits
    bool operator==(const NamedType&) const = default;
};

struct BoundaryParam {
    std::string name;
    wire::Type ty;
    bool operator==(const BoundaryParam&) const = default;
};

struct Function {
    std::string lean_name;
    std::string module;
    std::string lean_type;
    std::string symbol;  // the C entry point "{prefix}call_{mangled}"
    std::vector<std::string> type_params;
    std::vector<BoundaryParam> params;  // value parameters only, in order
    wire::Returns returns;
    std::optional<driver::DeclSource> source;
    bool operator==(const Function&) const = default;
};

struct BoundaryOperation {
    std::uint64_t index = 0;  // the slot in the host-callback array, over the whole program
    std::string key;          // the extern's C symbol
    std::string declaration;  // the extern's Lean declaration
    std::optional<std::string> lean_type;
    std::vector<BoundaryParam> params;
    wire::Returns returns;  // never async
    bool operator==(const BoundaryOperation&) const = default;
};

struct BoundaryFacility {
    std::string id;
    std::string lean_name;
    std::vector<BoundaryOperation> operations;
    bool operator==(const BoundaryFacility&) const = default;
};

struct AsyncOperation {
    std::uint32_t ctor = 0;  // the constructor's position in the operation type
    std::string lean_name;   // the constructor's name
    wire::Type answer;       // what the host answers this operation with
    bool operator==(const AsyncOperation&) const = default;
};

struct AsyncFacility {
    std::string id;
    std::string lean_name;
    std::uint32_t op_type = 0;  // the operation type's index in the table
    std::vector<AsyncOperation> operations;
    bool operator==(const AsyncFacility&) const = default;
};

struct Boundary {
    std::string id;      // the program's C identifier
    std::string prefix;  // `id` and two underscores: every C symbol of the program starts so
    wire::TypeTable table;
    std::vector<NamedType> types;                 // entry i describes table declaration i
    std::vector<Function> functions;              // by Lean name
    std::vector<BoundaryFacility> facilities;     // by id
    std::vector<AsyncFacility> async_facilities;  // by id
    std::optional<std::string> run_main;
    std::string set_host_extern;
    std::string types_symbol;
    std::string initialize;
    bool operator==(const Boundary&) const = default;
};

}  // namespace vorpa::codegen
