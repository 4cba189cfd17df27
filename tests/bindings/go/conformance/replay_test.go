package host

import (
	"errors"
	"fmt"
	"os"
	"strings"
	"testing"

	"conformance/conformance"
	"vorpa"
)

// replayRow calls one row and compares its outcome; the error says why the row failed.
func replayRow(r row, s *session) error {
	args := make([]value, len(r.Args))
	for i, raw := range r.Args {
		v, err := parseValue(raw)
		if err != nil {
			return err
		}
		args[i] = v
	}
	s.asked = nil
	var got value
	var bound any
	var err error
	switch {
	case r.Call != "":
		f, ok := exports[r.Call]
		if !ok {
			return fmt.Errorf("the table calls %s, which this replay does not know", r.Call)
		}
		got, bound, err = f(args, r.TypeArgs, s)
	case r.Apply != "":
		got, bound, err = apply(r.Apply, args, s)
	default:
		return fmt.Errorf("a row without call or apply")
	}
	if r.Asks != nil {
		if len(s.asked) != len(r.Asks) {
			return fmt.Errorf("asked %d operations, not %d", len(s.asked), len(r.Asks))
		}
		for i, raw := range r.Asks {
			want, perr := parseValue(raw)
			if perr != nil {
				return perr
			}
			if merr := match(s.asked[i], want, fmt.Sprintf("ask %d", i+1)); merr != nil {
				return merr
			}
		}
	}
	switch {
	case r.Refused != nil:
		var refusal *vorpa.MalformedError
		if !errors.As(err, &refusal) || !strings.Contains(err.Error(), *r.Refused) {
			return fmt.Errorf("%v, not a refusal naming %q", err, *r.Refused)
		}
	case r.IOError != nil:
		var failure *vorpa.IOError
		if !errors.As(err, &failure) || failure.Message != *r.IOError {
			return fmt.Errorf("%v, not the IO error %q", err, *r.IOError)
		}
	case r.Error != nil:
		want, perr := parseValue(r.Error)
		if perr != nil {
			return perr
		}
		failure, ok := eioFailure(err)
		if !ok {
			return fmt.Errorf("%v, not the error %v", err, want)
		}
		return match(failure, want, "error")
	default:
		if err != nil {
			return err
		}
		want, perr := parseValue(r.Result)
		if perr != nil {
			return perr
		}
		if merr := match(got, want, "result"); merr != nil {
			return merr
		}
	}
	if r.Bind != "" {
		s.bindings[r.Bind] = bound
	}
	return nil
}

func TestReplay(t *testing.T) {
	path := os.Getenv("CONFORMANCE_TABLE")
	if path == "" {
		t.Fatal("CONFORMANCE_TABLE names no table: set it to tests/conformance/calls.json")
	}
	rows, err := readTable(path)
	if err != nil {
		t.Fatal(err)
	}
	conformance.SetStore(NewStore())
	s := &session{bindings: map[string]any{}}
	passed, failed := 0, 0
	for i, r := range rows {
		name := r.Call + r.Apply
		if err := replayRow(r, s); err != nil {
			t.Errorf("row %d (%s): %v", i+1, name, err)
			failed++
		} else {
			passed++
		}
	}
	fmt.Printf("%d passed, %d failed\n", passed, failed)
}
