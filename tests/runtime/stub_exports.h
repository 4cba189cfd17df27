#pragma once

// Stand-ins for the Lean definitions a compiled program exports to the runtime. Each IO.Error
// constructor records its call and answers an error object holding the message (field 0) and
// the file name (field 1, or unit); lean_io_error_to_string answers that message; and
// lean_io_eprintln records its line and prints it to standard error after "program: ", so a
// reader can tell it from a direct write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/vorpa_api.h"

namespace vorpa::test {

struct ExportCall {
    std::string symbol;
    std::optional<uint32_t> number;
    std::string message;
    std::optional<std::string> file;

    bool operator==(const ExportCall& other) const {
        return symbol == other.symbol && number == other.number && message == other.message &&
               file == other.file;
    }
};

// Registers every stub, replacing earlier registrations, and forgets earlier calls.
void register_stub_exports();

// The calls since registration; eprintln lines are recorded with the symbol lean_io_eprintln.
std::vector<ExportCall>& stub_export_calls();

}  // namespace vorpa::test
