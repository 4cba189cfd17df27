#include "runtime/wire/host_signature.h"

#include <string>
#include <utility>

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
    Result<void> finished = reader.finish();
    if (!finished) return finished.take_error();
    return signature;
}

Result<HostSignature> HostSignature::instantiate(const std::vector<Type>& args) const {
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

template <class Signature, class Visit>
void visit_handle_places(Signature& signature, Visit visit) {
    std::vector<decltype(&signature.returns.value)> pending;
    const ReturnsKind kind = signature.returns.kind;
    if (kind != ReturnsKind::Async) pending.push_back(&signature.returns.value);
    if (kind == ReturnsKind::Eio) pending.push_back(&signature.returns.error);
    for (auto it = signature.params.rbegin(); it != signature.params.rend(); ++it)
        pending.push_back(&*it);
    while (!pending.empty()) {
        auto* type = pending.back();
        pending.pop_back();
        if (type->tag == TypeTag::Opaque || type->tag == TypeTag::Inductive) visit(*type);
        for (auto it = type->parts.rbegin(); it != type->parts.rend(); ++it)
            pending.push_back(&*it);
    }
}

}  // namespace

std::vector<const Type*> HostSignature::handle_places() const {
    std::vector<const Type*> places;
    visit_handle_places(*this, [&](const Type& type) { places.push_back(&type); });
    return places;
}

Result<void> HostSignature::hold_lean_types(const char* const* lean_types, size_t count) {
    size_t next = 0;
    visit_handle_places(*this, [&](Type& type) {
        if (next < count && lean_types[next] != nullptr) type.lean_type = lean_types[next];
        ++next;
    });
    if (next != count) {
        return WireError{std::to_string(count) + " handle types for a signature of " +
                         std::to_string(next) + " handle places"};
    }
    return {};
}

bool operator==(const HostSignature& a, const HostSignature& b) {
    return a.type_params == b.type_params && a.params == b.params && a.returns == b.returns;
}

}  // namespace vorpa::wire
