#pragma once

// What vorpa_invoke and vorpa_invoke_async share: the call of an export's entry point with
// host values, up to the entry point's output, which each reads by its result description.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/result.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {

// The reason a call with another number of arguments than parameters is refused.
std::string count_mismatch(size_t args, size_t params);

struct EntryOutput {
    std::shared_ptr<const HostSignature> signature;  // instantiated with the type arguments
    int32_t status = VORPA_OK;
    vorpa_buffer out{};  // the caller frees it with vorpa_buffer_free
};

// Instantiates the signature at `sig` with the type arguments, checks the count of the
// arguments and whether the function returns an async program (`async`), encodes the lent
// arguments and runs the entry point. The reason a call is refused before it runs. `held`
// names the Lean types of the signature's handle places (HostSignature::hold_lean_types);
// `names`, when given, the generated function and then each of its parameters, by which a
// refused argument is named.
Result<EntryOutput> call_entry(const TypeTable& table, vorpa_entry entry, const uint8_t* sig,
                               size_t sig_len, const vorpa_type* const* type_args, size_t n_types,
                               const vorpa_value* const* args, size_t n_args, bool async,
                               const char* const* held = nullptr, size_t n_held = 0,
                               const char* const* names = nullptr);

// A refusal of the generated function `names[0]` (its names as call_entry takes them) says
// which function refused: its message starts with the function's name. Other errors and
// calls without names are left as they are.
void name_refusal(const char* const* names, vorpa_error* error);

}  // namespace vorpa::wire
