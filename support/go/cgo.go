package vorpa

// The runtime comes from the local distribution this module lies in: vorpa-dist local puts the
// module in <dist>/go beside the runtime in <dist>/runtime. The static library keeps programs
// free of a shared-library path at run time.

/*
#cgo CFLAGS: -I${SRCDIR}/../runtime/include
#cgo LDFLAGS: ${SRCDIR}/../runtime/lib/libvorpa_runtime.a -lgmp -licui18n -licuuc -lstdc++ -lm -lpthread
*/
import "C"
