package vorpa

// The runtime's header and static library lie in this directory (vorpa-dist local copies them
// here), so that a module that vendors this one builds from its vendor directory alone. The
// static library keeps programs free of a shared-library path at run time.

/*
#cgo CFLAGS: -I${SRCDIR}
#cgo LDFLAGS: ${SRCDIR}/libvorpa_runtime.a -lgmp -licui18n -licuuc -lstdc++ -lm -lpthread
*/
import "C"
