#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bir/box.h"
#include "platform/cbor/schema.h"

// How an exported declaration looks from a host: the facade types of its parameters and
// result. Facade types nest (an option of a pair of lists, ...); a nested type is owned
// through a box of its own. Nesting is bounded by the decoder's nesting budget only, so read,
// compare and free deep ones on the pipeline thread.

namespace vorpa::driver {

namespace cbor = platform::cbor;

struct FacadeType {
    // The types without parameters, in the order of the enumeration's first variants.
    enum class Builtin : std::uint8_t {
        Nat,
        Int,
        Bool,  // also Decidable of any proposition
        UInt8,
        UInt16,
        UInt32,
        UInt64,
        USize,
        Int8,
        Int16,
        Int32,
        Int64,
        ISize,
        Float,
        Float32,
        Char,
        String,
        Unit,  // Unit and PUnit
        ByteArray,
        FloatArray,
    };
    struct Option {
        bir::Box<FacadeType> element;
        bool operator==(const Option&) const = default;
    };
    struct List {
        bir::Box<FacadeType> element;
        bool operator==(const List&) const = default;
    };
    struct Array {
        bir::Box<FacadeType> element;
        bool operator==(const Array&) const = default;
    };
    struct Prod {
        bir::Box<FacadeType> first;
        bir::Box<FacadeType> second;
        bool operator==(const Prod&) const = default;
    };
    struct Except {
        bir::Box<FacadeType> error;
        bir::Box<FacadeType> value;
        bool operator==(const Except&) const = default;
    };
    struct Io {
        bir::Box<FacadeType> value;
        bool operator==(const Io&) const = default;
    };
    struct Eio {
        bir::Box<FacadeType> error;
        bir::Box<FacadeType> value;
        bool operator==(const Eio&) const = default;
    };
    struct BaseIo {
        bir::Box<FacadeType> value;
        bool operator==(const BaseIo&) const = default;
    };
    // A function value: its runtime parameters (types and proofs left out) and result.
    struct Function {
        std::vector<FacadeType> params;
        bir::Box<FacadeType> result;
        bool operator==(const Function&) const = default;
    };
    // A type parameter, by its index into the export's `type_params` (or, in a field of a
    // type declaration, into the type's `params`).
    struct Param {
        std::uint32_t index;
        bool operator==(const Param&) const = default;
    };
    // A first-order inductive type, described by a TypeDecl, applied to its arguments.
    struct Inductive {
        std::string name;
        std::vector<FacadeType> args;
        bool operator==(const Inductive&) const = default;
    };
    // A value the host holds without looking inside.
    struct Opaque {
        std::optional<std::string> head;  // the type's head constant, when it has one
        std::string lean_type;
        bool operator==(const Opaque&) const = default;
    };
    // An async program over the operations type `op`: the constructor i of `op` is answered
    // with a value of `rets[i]`, and the program ends with `result`.
    struct Async {
        std::string op;
        std::vector<FacadeType> rets;
        bir::Box<FacadeType> result;
        bool operator==(const Async&) const = default;
    };
    std::variant<Builtin, Option, List, Array, Prod, Except, Io, Eio, BaseIo, Function, Param,
                 Inductive, Opaque, Async>
        kind;

    bool operator==(const FacadeType&) const = default;
    static constexpr std::string_view kMessageName = "enum FacadeType";
    static bool read_cbor(cbor::Decoder& decoder, FacadeType& out);
};

struct FacadeParam {
    // A runtime argument that the caller supplies.
    struct Value {
        std::string name;
        FacadeType ty;
        bool operator==(const Value&) const = default;
    };
    // A type, a proof or the IO world token: nothing the caller supplies.
    struct Erased {
        bool operator==(const Erased&) const = default;
    };
    std::variant<Value, Erased> kind;

    bool operator==(const FacadeParam&) const = default;
    static constexpr std::string_view kMessageName = "enum FacadeParam";
    static bool read_cbor(cbor::Decoder& decoder, FacadeParam& out);
};

// One entry of `params` for every compiled parameter, `erased` where it has no value.
struct FacadeSignature {
    std::vector<std::string> type_params;
    std::vector<FacadeParam> params;
    FacadeType result;

    bool operator==(const FacadeSignature&) const = default;
    static constexpr std::string_view kMessageName = "struct FacadeSignature";
    static bool read_cbor(cbor::Decoder& decoder, FacadeSignature& out);
};

}  // namespace vorpa::driver
