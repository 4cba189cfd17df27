#pragma once

// What vorpa.h's incomplete vorpa_types stands for: a program's validated type table, read
// only once loaded and shared by every call of the program.

#include <string>

#include "runtime/wire/type_table.h"

struct vorpa_types {
    vorpa::wire::TypeTable table;
    // Why the bytes were no table (the table is then empty), so that every call is refused
    // with it; empty once loaded.
    std::string unloadable;
};
