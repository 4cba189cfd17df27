#pragma once

// The runtime's exported interface is what vorpa.h declares (and the Lean primitives); the
// rest of the library is built with hidden visibility, so every runtime source reaches
// vorpa.h through this header.
#pragma GCC visibility push(default)
#include "vorpa.h"
#pragma GCC visibility pop
