/* SwiftPM builds a C target from its sources: this one compiles the runtime's header as the
 * package sees it, so a distribution without it fails here, when the package is built. */
#include "CVorpa.h"
