//go:build cgo

package vorpa

import (
	"runtime"
	"strings"
	"sync"
)

// What the generated function's encoding let through and the runtime then refused is named by
// that function, as Refused names a refusal of the encoding. The generated function is the
// first frame outside this package; it is looked up only once a call is refused.

// ownPackage is this package's path with a trailing dot, as a frame's function names it.
var ownPackage = sync.OnceValue(func() string {
	pc, _, _, _ := runtime.Caller(0)
	return packagePath(runtime.FuncForPC(pc).Name()) + "."
})

// packagePath is the path of the package of function, a frame's function name
// (example.com/pkg.Function, example.com/pkg.init.func1).
func packagePath(function string) string {
	slash := strings.LastIndex(function, "/") + 1
	return function[:slash+strings.Index(function[slash:], ".")]
}

// refusedInput is the runtime's refusal out of the input of an export, named by the generated
// function that called the exported reader.
func refusedInput(out []byte) error {
	message := strings.ToValidUTF8(string(out), "\uFFFD")
	var pcs [32]uintptr
	frames := runtime.CallersFrames(pcs[:runtime.Callers(2, pcs[:])])
	for {
		frame, more := frames.Next()
		if frame.Function != "" && !strings.HasPrefix(frame.Function, ownPackage()) {
			// example.com/pkg.Function[...]: pkg.Function, as Refused names it.
			name := frame.Function[strings.LastIndex(frame.Function, "/")+1:]
			return &MalformedError{Message: strings.TrimSuffix(name, "[...]") + ": " + message}
		}
		if !more {
			return &MalformedError{Message: message}
		}
	}
}
