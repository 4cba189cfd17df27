#pragma once

#include <string>
#include <string_view>

#include "bir/program.h"
#include "error/error.h"

namespace vorpa::cli {

// What `vorpa ir NAME` prints: the text form of every declaration named NAME or made from it
// by the compiler (its `origin` is NAME), in the program's name order, nothing between them.
// Recurses through the bodies: run it on the pipeline thread.
error::Result<std::string> ir_report(const bir::Program& program, std::string_view name);

}  // namespace vorpa::cli
