#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bir/program.h"
#include "codegen/core/declaration_sources.h"
#include "codegen/core/externs.h"
#include "error/diagnostic.h"

// What the writers of one C program compilation share: the program's names and lookups.
namespace vorpa::codegen::c {

struct CProgramContext {
    std::string prefix;                  // every C symbol of the program starts with it
    const bir::Program& program;         // its declarations, looked up by name
    const ExternResolution& resolution;  // by extern declaration name
    SourceTable sources;
    // The declarations that a `value` initializer sets, each with its initializing function.
    std::map<std::string, std::string, std::less<>> initialized;
};

}  // namespace vorpa::codegen::c
