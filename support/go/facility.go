//go:build cgo

package vorpa

import (
	"sync"
	"sync/atomic"
)

// Facility holds the host's implementation of one facility of a program. The program's host
// functions for its operations are registered once, by the first Install, and read the
// implementation of the moment at each call: installing again while calls run is safe (a call
// finishes with the implementation it began with), and a replaced implementation is kept by
// nothing once its calls are over.
type Facility[I any] struct {
	current  atomic.Pointer[I]
	register sync.Once
}

// Install makes impl the implementation; register, which registers the host functions that
// call Current, runs on the first Install only, before impl becomes visible to Load.
func (f *Facility[I]) Install(impl I, register func()) {
	f.register.Do(register)
	f.current.Store(&impl)
}

// Load is the implementation installed last, or nil before the first Install.
func (f *Facility[I]) Load() *I {
	return f.current.Load()
}

// Current is the implementation installed last, for a host function, which the program calls
// only after its export found the facility installed.
func (f *Facility[I]) Current() I {
	impl := f.current.Load()
	if impl == nil {
		panic("a host function of a facility ran before the facility's implementation was installed")
	}
	return *impl
}
