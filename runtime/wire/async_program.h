#pragma once

// Async programs across the boundary: an export may return a program that asks the host to
// perform operations and ends with a value. Each step the runtime writes is either done (0,
// then the value) or a call (1, then the operation and a resumption id); a waiting program's
// continuation is kept under its id until the host answers or gives up. Ids count up from 1
// for the life of the process and are never reused.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/result.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// Writes the first step of `program` (consumed), which an export with the result description
// `returns` gave back; a description that is not Async is an internal panic.
void write_async_result(const TypeTable& types, const Returns& returns, vorpa_obj program,
                        Bytes& out);

// Appends one step of `program` (consumed). Layout faults of the program are internal panics.
void write_async_step(const TypeTable& types, uint32_t op, const std::vector<Type>& rets,
                      const Type& value, vorpa_obj program, Bytes& out);

struct ResumeError {
    bool stale = false;  // otherwise the answer was malformed
    WireError error;     // the full text for the host
};

// The error of an id that is not live, or no longer.
WireError stale_resumption(uint64_t id);

// Answers the program waiting on `id` with the answer's wire bytes and returns the bytes of
// its next step. Unless the id is stale, the resumption is consumed whatever the outcome.
// Handles the answer names are taken over.
std::optional<ResumeError> resume_async(uint64_t id, const uint8_t* answer, size_t size,
                                        Bytes& out);

// Gives up the program waiting on `id`: false when it was not live.
bool cancel_resumption(uint64_t id);

size_t outstanding_resumptions();

// Gives the program waiting on `id` the Lean types of the handle places of its answers and
// value: `returns` holds the same expressions with those types, which the value API checks
// and keeps. The programs it steps to inherit them; an id that is not live is left alone.
void hold_resumption_types(uint64_t id, const Returns& returns);

// What a host needs to answer the program waiting on `id` and to read its next step, taken
// without removing it.
struct ResumptionSignature {
    Type answer;
    const TypeTable* types;
    Returns returns;  // Async {op, rets, value}
};
std::optional<ResumptionSignature> resumption_signature(uint64_t id);

}  // namespace vorpa::wire
