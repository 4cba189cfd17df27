//go:build cgo

package vorpa

import "fmt"

// MalformedError is a value the wire format cannot carry (out of range, nil, a dead handle),
// input the program refused, or bytes that do not read as the expected type.
type MalformedError struct {
	Message string
	place   *place // where inside an argument the refused value lies (At)
	// A refusal of depth, whose place would be as long as the value is deep.
	placeless bool
}

func (e *MalformedError) Error() string { return e.Message }

// Malformed makes a MalformedError from a format and its arguments.
func Malformed(format string, args ...any) error {
	return &MalformedError{Message: fmt.Sprintf(format, args...)}
}

// MissingFacilityError is the error of a call made before the host installed every facility
// of the program.
type MissingFacilityError struct {
	Facility  string // the facility's id
	Operation string // the first of its operations
	Installer string // the package's function that installs it ("SetStore")
}

func (e *MissingFacilityError) Error() string {
	return fmt.Sprintf("the facility %s has no implementation (its operation %s would be called): "+
		"install one with %s first", e.Facility, e.Operation, e.Installer)
}

// IOError is Lean's IO.Error: the error of an IO function, with its text. A facility method of
// IO type that returns it fails with the same Lean error; any other error of such a method
// reaches Lean as IO.userError with the error's text.
type IOError struct {
	Message string
	h       *handle // the Lean error itself, when it came from Lean
}

func (e *IOError) Error() string { return e.Message }

// EIOError is the failure of an EIO function: Value is a value of its Lean error type. A
// facility method of EIO type returns it to fail the same way.
type EIOError[E any] struct {
	Value E
}

func (e *EIOError[E]) Error() string {
	return fmt.Sprintf("the Lean function failed with %v", e.Value)
}
