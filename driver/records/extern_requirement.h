#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bir/program.h"
#include "driver/records/facade.h"
#include "driver/records/source.h"

namespace vorpa::driver {

// The facility whose operation an extern is.
struct OperationRef {
    std::string facility;

    bool operator==(const OperationRef&) const = default;
    static constexpr std::string_view kMessageName = "struct OperationRef";
    static bool read_cbor(cbor::Decoder& decoder, OperationRef& out);
};

// One extern declaration that the program reaches.
struct ExternRequirement {
    std::optional<OperationRef> operation;
    std::string declaration;  // the compiled declaration
    bir::ExternEntry entry;   // the entry for the C back end
    // The source-level constant's type as Lean prints it, when there is such a constant.
    std::optional<std::string> lean_type;
    bir::List<bir::Param> params;
    bir::IrType result{};
    std::optional<DeclSource> source;
    // What an implementation supplied by the application receives, when it can be told.
    std::optional<FacadeSignature> facade;

    bool operator==(const ExternRequirement&) const = default;
    static constexpr std::string_view kMessageName = "struct ExternRequirement";
    static bool read_cbor(cbor::Decoder& decoder, ExternRequirement& out);
};

}  // namespace vorpa::driver
