/* SwiftPM builds a C target from its sources: the header alone would be none. */
#include "compiled_add.h"
