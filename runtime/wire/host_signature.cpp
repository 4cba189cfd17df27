/*
 * Encodes, decodes and instantiates host signatures and walks their handle places. The wire form
 * is the type-parameter count, a length-prefixed list of parameter types, and then the returns.
 * decode reads these in the same order and fails on any trailing bytes. visit_signature_places
 * fixes a single order of handle places: parameters first, then the Eio error type, then the
 * answers, then the value. Both handle_places and hold_lean_types follow that order, so a list of
 * Lean type texts matches the places by position.
 */
#include "runtime/wire/host_signature.h"

#include <string>
#include <utility>

#include "runtime/wire/handle_places.h"

namespace vorpa::wire {

Bytes encode_host_signature(const HostSignature& signature) {
    Bytes out;
    write_u32(out, signature.type_params);
    write_length(out, signature.params.size());
    for (const Type& param : signature.params)
        param.encode(out);
    signature.returns.encode(out);
    return out;
}

Result<HostSignature> HostSignature::decode(const uint8_t* bytes, size_t size) {
    WireReader reader(bytes, size);
    HostSignature signature;
    Result<uint32_t> type_params = reader.read_u32();
    if (!type_params) return type_params.take_error();
    signature.type_params = *type_params;
    Result<uint32_t> count = reader.read_len(1);
    if (!count) return count.take_error();
    for (uint32_t i = 0; i < *count; ++i) {
        Result<Type> param = Type::decode(reader);
        if (!param) return param.take_error();
        signature.params.push_back(std::move(*param));
    }
    Result<Returns> returns = Returns::decode(reader);
    if (!returns) return returns.take_error();
    signature.returns = std::move(*returns);
    // Any bytes left after the returns fail the whole decode.
    Result<void> finished = reader.finish();
    if (!finished) return finished.take_error();
    return signature;
}

Result<HostSignature> HostSignature::instantiate(const std::vector<Type>& args) const {
    // A signature with 2 type parameters given 3 arguments yields "3 type arguments for 2 type
    // parameters".
    if (args.size() != type_params) {
        return WireError{std::to_string(args.size()) + " type arguments for " +
                         std::to_string(type_params) + " type parameters"};
    }
    HostSignature result;
    Result<std::vector<Type>> new_params = instantiate_all(params, args);
    if (!new_params) return new_params.take_error();
    result.params = std::move(*new_params);
    Result<Returns> new_returns = returns.instantiate(args);
    if (!new_returns) return new_returns.take_error();
    result.returns = std::move(*new_returns);
    return result;
}

namespace {

// The handle places of the parameters, then of the result's error (or an async program's
// answers) and value types.
template <class Signature, class Visit>
void visit_signature_places(Signature& signature, Visit visit) {
    for (auto& param : signature.params)
        visit_handle_places(param, visit);
    // The error type adds places only when the kind is Eio; for any other kind the error field is
    // skipped.
    if (signature.returns.kind == ReturnsKind::Eio)
        visit_handle_places(signature.returns.error, visit);
    for (auto& answer : signature.returns.rets)
        visit_handle_places(answer, visit);
    // The value comes last. A signature with one Opaque parameter, no answers and an Opaque value
    // therefore has the places [parameter, value], and a text list for it must have exactly two
    // entries.
    visit_handle_places(signature.returns.value, visit);
}

}  // namespace

std::vector<const Type*> HostSignature::handle_places() const {
    std::vector<const Type*> places;
    visit_signature_places(*this, [&](const Type& type) { places.push_back(&type); });
    return places;
}

Result<void> HostSignature::hold_lean_types(const char* const* lean_types, size_t count) {
    LeanTypeTexts texts(lean_types, count);
    visit_signature_places(*this, [&](Type& type) { texts.hold(type); });
    return texts.finish("a signature");
}

bool operator==(const HostSignature& a, const HostSignature& b) {
    return a.type_params == b.type_params && a.params == b.params && a.returns == b.returns;
}

}  // namespace vorpa::wire
