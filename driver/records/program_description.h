#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/source.h"

// How the compiled program is put together and where its code comes from: the definitions
// that the runtime calls, the entry point, the native symbols of Lean's own C back end, and
// the module graph of the worker's Lean environment.

namespace vorpa::driver {

// A Lean definition that the runtime calls through the symbol it is exported under.
struct RuntimeExport {
    std::string symbol;
    std::string declaration;

    bool operator==(const RuntimeExport&) const = default;
    static constexpr std::string_view kMessageName = "struct RuntimeExport";
    static bool read_cbor(cbor::Decoder& decoder, RuntimeExport& out);
};

// The program's Lean `main`.
struct EntryPoint {
    std::string declaration;
    bool takes_args = false;         // main takes the arguments as List String
    bool returns_exit_code = false;  // main's IO result, a UInt32, is the exit code

    bool operator==(const EntryPoint&) const = default;
    static constexpr std::string_view kMessageName = "struct EntryPoint";
    static bool read_cbor(cbor::Decoder& decoder, EntryPoint& out);
};

// A declaration and the C symbol that Lean's C back end gives it.
struct NativeSymbol {
    std::string name;
    std::string symbol;

    bool operator==(const NativeSymbol&) const = default;
    static constexpr std::string_view kMessageName = "struct NativeSymbol";
    static bool read_cbor(cbor::Decoder& decoder, NativeSymbol& out);
};

// A root module and the C symbol of its initialisation function.
struct ModuleInitializer {
    std::string module;
    std::string symbol;

    bool operator==(const ModuleInitializer&) const = default;
    static constexpr std::string_view kMessageName = "struct ModuleInitializer";
    static bool read_cbor(cbor::Decoder& decoder, ModuleInitializer& out);
};

// What the LeanOracle mode links against: Lean's own native code of the project.
struct OracleSymbols {
    std::vector<NativeSymbol> symbols;
    std::vector<ModuleInitializer> module_initializers;  // one per root module, in order

    bool operator==(const OracleSymbols&) const = default;
    static constexpr std::string_view kMessageName = "struct OracleSymbols";
    static bool read_cbor(cbor::Decoder& decoder, OracleSymbols& out);
};

// A module of the worker's environment, with its direct imports.
struct ModuleNode {
    std::string name;
    std::vector<std::string> imports;
    std::optional<SourceLocation> source;  // none when no source file was found for it

    bool operator==(const ModuleNode&) const = default;
    static constexpr std::string_view kMessageName = "struct ModuleNode";
    static bool read_cbor(cbor::Decoder& decoder, ModuleNode& out);
};

}  // namespace vorpa::driver
