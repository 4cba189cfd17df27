package vorpa

import (
	"bytes"
	"encoding/binary"
	"errors"
	"math/big"
	"testing"
)

// A callback that answers Nat → Nat with its argument plus one.
func successor(r *Reader, w *Writer) error {
	n, err := NatType.Decode(r)
	if err != nil {
		return err
	}
	return NatType.Encode(w, n.Add(n, big.NewInt(1)))
}

func TestDispatch(t *testing.T) {
	ok := RegisterExtern(nil, successor)
	failing := RegisterExtern(nil, func(*Reader, *Writer) error { return errors.New("it fails") })
	panicking := RegisterExtern(nil, func(*Reader, *Writer) error { panic("boom") })
	defer releaseCallback(ok)
	defer releaseCallback(failing)
	defer releaseCallback(panicking)
	cases := []struct {
		name   string
		id     uint64
		input  string
		status int32
		answer string
	}{
		{"an answer", ok, "01000000 29", statusOK, "01000000 2a"},
		{"an error", failing, "", statusFailed, "it fails"},
		{"a panic", panicking, "", statusFailed, "panic: boom"},
		{"bytes left over", ok, "00000000 ff", statusFailed, "1 unexpected bytes after the wire data"},
		{"malformed arguments", ok, "01000000", statusFailed,
			"a length of 1 exceeds the remaining wire data"},
		{"no such callback", 1 << 40, "", statusFailed, "1099511627776 is not a live callback of the Go host"},
	}
	for _, c := range cases {
		status, answer := dispatch(c.id, unhex(c.input))
		want := []byte(c.answer)
		if c.status == statusOK {
			want = unhex(c.answer)
		}
		if status != c.status || !bytes.Equal(answer, want) {
			t.Errorf("%s: %d %q, not %d %q", c.name, status, answer, c.status, want)
		}
	}
}

func TestCallbackReferences(t *testing.T) {
	id := RegisterExtern(nil, successor)
	retainCallback(id)
	releaseCallback(id)
	if lookupCallback(id) == nil {
		t.Fatal("a callback with a reference left is gone")
	}
	releaseCallback(id)
	if lookupCallback(id) != nil {
		t.Fatal("a callback without references is still there")
	}
	releaseCallback(id) // a release too many does nothing
}

// answered runs a writer of host answers.
func answered(write func(w *Writer) error) ([]byte, error) {
	w := newWriter(nil, true)
	defer w.Release()
	err := write(w)
	return append([]byte(nil), w.Bytes()...), err
}

func TestHostAnswers(t *testing.T) {
	fatal := errors.New("fatal")
	cases := []struct {
		name  string
		write func(w *Writer) error
		bytes string
		err   error
	}{
		{"a value", func(w *Writer) error { return WriteValue(w, UInt8Type, 7, nil) }, "07", nil},
		{"a failed value", func(w *Writer) error { return WriteValue(w, UInt8Type, 7, fatal) }, "", fatal},
		{"an IO value", func(w *Writer) error { return WriteIO(w, UInt8Type, 7, nil) }, "01 07", nil},
		{"an IO error", func(w *Writer) error { return WriteIO(w, UInt8Type, 0, errors.New("no")) },
			"00 0000000000000000 02000000 6e6f", nil},
		{"an IO error of another origin", func(w *Writer) error {
			return WriteIO(w, UnitType, Unit{}, &IOError{Message: "e\xff"})
		}, "00 0000000000000000 04000000 65efbfbd", nil},
		{"an EIO value", func(w *Writer) error { return WriteEIO(w, StringType, UInt8Type, 7, nil) }, "01 07", nil},
		{"an EIO error", func(w *Writer) error {
			return WriteEIO(w, StringType, UInt8Type, 0, &EIOError[string]{"x"})
		}, "00 01000000 78", nil},
		{"another EIO failure", func(w *Writer) error { return WriteEIO(w, StringType, UInt8Type, 0, fatal) },
			"", fatal},
	}
	for _, c := range cases {
		got, err := answered(c.write)
		if !errors.Is(err, c.err) || !bytes.Equal(got, unhex(c.bytes)) {
			t.Errorf("%s: %x %v, not %s %v", c.name, got, err, c.bytes, c.err)
		}
	}
}

// Go functions as Lean function values: registered for one call when lent, for the runtime
// when handed over, and read back as themselves.
func TestGoFunctionValues(t *testing.T) {
	double := func(n *big.Int) (*big.Int, error) { return new(big.Int).Add(n, n), nil }
	t.Run("lent", func(t *testing.T) {
		w := newWriter(nil, false)
		if err := Func1Type(NatType, NatType).Encode(w, double); err != nil {
			t.Fatal(err)
		}
		data := append([]byte(nil), w.Bytes()...)
		id := binary.LittleEndian.Uint64(data[1:])
		status, out := dispatch(id, unhex("01000000 15"))
		if data[0] != 1 || status != statusOK || !bytes.Equal(out, unhex("01000000 2a")) {
			t.Errorf("%x: %d %x", data, status, out)
		}
		back, err := decode(Func1Type(NatType, NatType), data)
		if err != nil {
			t.Fatal(err)
		}
		if v, err := back(big.NewInt(4)); err != nil || v.Int64() != 8 {
			t.Errorf("read back: %v, %v", v, err)
		}
		w.Release()
		if lookupCallback(id) != nil {
			t.Error("the lent callback outlived its call")
		}
	})
	t.Run("handed over", func(t *testing.T) {
		data, err := answered(func(w *Writer) error { return Func1Type(NatType, NatType).Encode(w, double) })
		if err != nil {
			t.Fatal(err)
		}
		id := binary.LittleEndian.Uint64(data[1:])
		if lookupCallback(id) == nil {
			t.Fatal("the runtime's callback is gone")
		}
		releaseCallback(id)
	})
	if _, err := decode(Func1Type(NatType, StringType), unhex("01 ffffffff00000000")); err == nil ||
		err.Error() != "4294967295 is not a live callback of the Go host" {
		t.Errorf("an unknown callback: %v", err)
	}
}
