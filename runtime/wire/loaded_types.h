#pragma once

// What vorpa.h's incomplete vorpa_types stands for: a program's validated type table, read
// only once loaded and shared by every call of the program.

#include "runtime/wire/type_table.h"

struct vorpa_types {
    vorpa::wire::TypeTable table;
};
