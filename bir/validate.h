#pragma once

#include <vector>

#include "bir/program.h"
#include "bir/validation_error.h"

namespace vorpa::bir {

// Checks everything the readers leave unchecked before a program may be compiled: the
// version, the modules and their initializers, the order of the declarations, extern data,
// and in every body the scopes of variables and join points, arities, the agreement of types
// and the range of literals. Returns every problem in the order of one walk over the program,
// each with the declaration it was found in; an empty list means the program is valid.
// Nothing stops the walk early. It recurses once per level of nested blocks: validate deep
// programs on the pipeline thread.
std::vector<ValidationError> validate_program(const Program& program);

}  // namespace vorpa::bir
