package host

import (
	"context"
	"errors"
	"math"
	"math/big"
	"os"
	"os/exec"
	"runtime"
	"strings"
	"testing"

	"conformance/conformance"
	"vorpa"
)

// claimedUnits writes a List Unit of 2^32 - 1 elements without counting them: what only the
// runtime then refuses.
type claimedUnits struct{}

func (claimedUnits) Expr() []byte { return vorpa.ListType(vorpa.UnitType).Expr() }

func (claimedUnits) Encode(w *vorpa.Writer, _ []vorpa.Unit) error {
	w.U32(math.MaxUint32)
	return nil
}

func (claimedUnits) Decode(*vorpa.Reader) ([]vorpa.Unit, error) {
	return nil, vorpa.Malformed("never read")
}

// Units take no bytes on the wire but cost Lean an object each: one input holds at most 2^20 of
// them, in all its lists and arrays together. A slice of 2^32 - 1 costs Go nothing.
func TestUnitsBeyondWhatOneInputHoldsAreRefused(t *testing.T) {
	conformance.SetStore(NewStore())
	type unitPair = vorpa.Pair[vorpa.Unit, vorpa.Unit]
	pairs := vorpa.ListType(vorpa.PairType(vorpa.UnitType, vorpa.UnitType))
	_, errList := conformance.FirstUnit(make([]vorpa.Unit, 1<<20+1))
	_, errArray := conformance.PushUnit(make([]vorpa.Unit, 1<<32-1))
	_, errShared := conformance.Rebox(pairs, make([]unitPair, 1<<19),
		conformance.Box[[]unitPair]{Value: make([]unitPair, 1<<19+1), Count: big.NewInt(1)})
	_, errRuntime := conformance.Rebox(claimedUnits{}, nil,
		conformance.Box[[]vorpa.Unit]{Count: big.NewInt(1)})
	const beyond = " elements that take no bytes exceeds the 1048576 such elements that one input may hold"
	cases := []struct {
		name string
		err  error
		want string
	}{
		{"a List Unit of 2^20 + 1", errList, "conformance.FirstUnit: argument `xs`: a count of 1048577" + beyond},
		{"an Array Unit of 2^32 - 1", errArray, "conformance.PushUnit: argument `xs`: a count of 4294967295" + beyond},
		{"two lists of pairs of units", errShared, "conformance.Rebox: argument `b.Value`: a count of 524289" + beyond},
		{"a count only the runtime refuses", errRuntime, "conformance.Rebox: a count of 4294967295" + beyond},
	}
	for _, c := range cases {
		var malformed *vorpa.MalformedError
		if !errors.As(c.err, &malformed) || c.err.Error() != c.want {
			t.Errorf("%s: %v, not a *vorpa.MalformedError %q", c.name, c.err, c.want)
		}
	}
	if first, err := conformance.FirstUnit(make([]vorpa.Unit, 1<<20)); err != nil || !first.Valid {
		t.Errorf("a List Unit of 2^20 after the refusals: %v, %v", first, err)
	}
}

// The outcome of a call that must fail with a Go error whose text holds `want`.
func expectError(t *testing.T, name string, err error, want string) {
	t.Helper()
	if err == nil || !strings.Contains(err.Error(), want) {
		t.Errorf("%s: %v, not an error with %q", name, err, want)
	}
}

func TestValuesTheBoundaryRefuses(t *testing.T) {
	conformance.SetStore(NewStore())
	_, errNil := conformance.AddNat(nil, big.NewInt(1))
	_, errNegative := conformance.AddNat(big.NewInt(-1), big.NewInt(1))
	_, errUTF8 := conformance.Greet("\xff")
	_, errSurrogate := conformance.CharCode(0xd800)
	_, errTree := conformance.Mirror(nil)
	_, errNode := conformance.Mirror((*conformance.TreeNode)(nil))
	_, errFunction := conformance.ApplyTwice(nil, big.NewInt(1))
	_, errHandler := conformance.AskTwice(context.Background(), nil, big.NewInt(1), "x")
	cases := []struct {
		name string
		err  error
		want string
	}{
		{"a nil Nat", errNil, "a nil *big.Int is not a Nat"},
		{"a negative Nat", errNegative, "-1 is not a Nat: it is negative"},
		{"a String that is not UTF-8", errUTF8, "is not a String: it is not valid UTF-8"},
		{"a surrogate Char", errSurrogate, "0xd800 is not a Unicode scalar value"},
		{"a nil sum", errTree, "a nil Tree"},
		{"a nil constructor", errNode, "a nil *TreeNode"},
		{"a nil function", errFunction, "is not a function"},
		{"a nil handler", errHandler, "a nil OpHandler"},
	}
	for _, c := range cases {
		expectError(t, c.name, c.err, c.want)
		var malformed *vorpa.MalformedError
		if c.err != nil && !errors.As(c.err, &malformed) {
			t.Errorf("%s: %T, not a *vorpa.MalformedError", c.name, c.err)
		}
	}
	// The refused calls left the program as it was.
	if sum, err := conformance.AddNat(big.NewInt(2), big.NewInt(3)); err != nil || sum.Int64() != 5 {
		t.Errorf("2 + 3 after the refusals: %v, %v", sum, err)
	}
}

// A refusal names the function, the argument by its Go parameter and the place of the refused
// value inside it; a place deeper than a few dozen steps keeps its two ends.
func TestRefusalsNameTheirPlace(t *testing.T) {
	conformance.SetStore(NewStore())
	point := func(tag string) conformance.Point { return conformance.Point{X: 1, Y: 2, Tag: tag} }
	node := func(left conformance.Tree, v int64) conformance.Tree {
		return conformance.TreeNode{Left: left, Value: big.NewInt(v), Right: conformance.TreeLeaf{}}
	}
	leaf := conformance.TreeLeaf{}
	deep := node(leaf, -1)
	for range 1000 {
		deep = node(deep, 1)
	}
	cases := []struct {
		name string
		call func() error
		want string
	}{
		{"a wrong element of a list",
			func() error {
				_, err := conformance.DoubleAll([]*big.Int{big.NewInt(1), big.NewInt(2), big.NewInt(-3)})
				return err
			},
			"conformance.DoubleAll: argument `xs[2]`: -3 is not a Nat: it is negative"},
		{"a wrong field",
			func() error { _, err := conformance.Translate(point("\xff"), 1); return err },
			"conformance.Translate: argument `p.Tag`: \"\\xff\" is not a String: it is not valid UTF-8"},
		{"an option's payload",
			func() error { _, err := conformance.Bump(vorpa.Some[*big.Int](nil), big.NewInt(1)); return err },
			"conformance.Bump: argument `o.Value`: a nil *big.Int is not a Nat"},
		{"the second of a pair",
			func() error {
				_, err := conformance.Swap(vorpa.Pair[*big.Int, string]{First: big.NewInt(1), Second: "\xfe"})
				return err
			},
			"conformance.Swap: argument `p.Second`: \"\\xfe\" is not a String: it is not valid UTF-8"},
		{"a field of an element of a list in a structure",
			func() error {
				b := conformance.Box[[]conformance.Point]{
					Value: []conformance.Point{point("a"), point("\xff")}, Count: big.NewInt(1)}
				_, err := conformance.Rebox(vorpa.ListType(conformance.PointType()), nil, b)
				return err
			},
			"conformance.Rebox: argument `b.Value[1].Tag`: \"\\xff\" is not a String: it is not valid UTF-8"},
		{"a field of a constructor of a sum",
			func() error {
				_, err := conformance.Mirror(conformance.TreeNode{Left: leaf, Value: big.NewInt(1), Right: node(leaf, -2)})
				return err
			},
			"conformance.Mirror: argument `t.Right.Value`: -2 is not a Nat: it is negative"},
		{"a value 1001 levels down",
			func() error { _, err := conformance.Mirror(deep); return err },
			"conformance.Mirror: argument `t" + strings.Repeat(".Left", 16) + "…" +
				strings.Repeat(".Left", 15) + ".Value`: -1 is not a Nat: it is negative"},
		{"a nil handler",
			func() error {
				_, err := conformance.AskTwice(context.Background(), nil, big.NewInt(1), "x")
				return err
			},
			"conformance.AskTwice: argument `handler`: a nil OpHandler"},
	}
	for _, c := range cases {
		err := c.call()
		var malformed *vorpa.MalformedError
		if !errors.As(err, &malformed) || err.Error() != c.want {
			t.Errorf("%s: %T %v, not the refusal\n%s", c.name, err, err, c.want)
		}
	}
}

func TestDeadHandles(t *testing.T) {
	conformance.SetStore(NewStore())
	c, err := conformance.CounterNew(big.NewInt(7))
	if err != nil {
		t.Fatal(err)
	}
	copied := c
	bumped, err := conformance.CounterBump(c)
	if err != nil {
		t.Fatal(err)
	}
	c.Release()
	c.Release()
	_, errReleased := conformance.CounterValue(copied)
	expectError(t, "a released handle", errReleased, "the Lean value was released: its handle is dead")
	_, errZero := conformance.CounterValue(conformance.Counter{})
	expectError(t, "a zero handle", errZero, "a zero vorpa.Opaque holds no Lean value")
	// A value made from the released one lives on.
	if v, err := conformance.CounterValue(bumped); err != nil || v.Int64() != 8 {
		t.Errorf("the bumped counter: %v, %v", v, err)
	}
}

// A handle holds the Lean type it was returned as, the program's own opaque types included, and
// passes only where that type is expected: the wire tells a Counter, a Thunk Nat and a Thunk
// String apart no more than Go's conversions between their structs do.
func TestHandlesOfAnotherLeanType(t *testing.T) {
	conformance.SetStore(NewStore())
	counter, err := conformance.CounterNew(big.NewInt(7))
	if err != nil {
		t.Fatal(err)
	}
	thunk, err := conformance.Delay(big.NewInt(5))
	if err != nil {
		t.Fatal(err)
	}
	text, err := conformance.DelayText("five")
	if err != nil {
		t.Fatal(err)
	}
	if counter.LeanType() != "Conformance.Counter" || thunk.LeanType() != "Thunk Nat" {
		t.Errorf("the handles hold %q and %q", counter.LeanType(), thunk.LeanType())
	}
	_, errCounterAsThunk := conformance.Force(conformance.Thunk{Opaque: counter.Opaque})
	_, errThunkAsCounter := conformance.CounterValue(conformance.Counter{Opaque: thunk.Opaque})
	_, errTextAsNat := conformance.Force(text)
	// The descriptor of a polymorphic function's Thunk knows no instance: it takes none, so no
	// handle comes back of a type not known.
	_, errTextAsAnyThunk := conformance.Rebox(conformance.ThunkType(), text,
		conformance.Box[conformance.Thunk]{Value: text, Count: big.NewInt(0)})
	cases := []struct {
		name string
		err  error
		want string
	}{
		{"a Counter where a Thunk Nat is expected", errCounterAsThunk,
			"conformance.Force: argument `t`: a handle of type Conformance.Counter is not a value of type Thunk Nat"},
		{"a Thunk Nat where a Counter is expected", errThunkAsCounter,
			"conformance.CounterValue: argument `c`: a handle of type Thunk Nat is not a value of type Conformance.Counter"},
		{"a Thunk String where a Thunk Nat is expected", errTextAsNat,
			"conformance.Force: argument `t`: a handle of type Thunk String is not a value of type Thunk Nat"},
		{"a Thunk String where a polymorphic function takes a Thunk", errTextAsAnyThunk,
			"conformance.Rebox: argument `x`: a handle of type Thunk String is not a value of type Thunk"},
	}
	for _, c := range cases {
		var malformed *vorpa.MalformedError
		if !errors.As(c.err, &malformed) || c.err.Error() != c.want {
			t.Errorf("%s: %T %v, not the refusal\n%s", c.name, c.err, c.err, c.want)
		}
	}
	// The refused handles live on, and the program with them.
	if v, err := conformance.CounterValue(counter); err != nil || v.Int64() != 7 {
		t.Errorf("the counter afterwards: %v, %v", v, err)
	}
	if v, err := conformance.Force(thunk); err != nil || v.Int64() != 5 {
		t.Errorf("the thunk afterwards: %v, %v", v, err)
	}
}

// A store whose answers the boundary cannot carry.
type malformedStore struct{}

func (malformedStore) Get(string) (vorpa.Option[*big.Int], error) {
	return vorpa.Some[*big.Int](nil), nil
}

func (malformedStore) Put(string, *big.Int) error { return nil }

// A store that panics when it stores.
type panickingStore struct{}

func (panickingStore) Get(string) (vorpa.Option[*big.Int], error) {
	return vorpa.None[*big.Int](), nil
}

func (panickingStore) Put(string, *big.Int) error { panic("the store is on fire") }

// A store that fails with an error Lean raised.
type relayingStore struct{ err error }

func (s relayingStore) Get(string) (vorpa.Option[*big.Int], error) {
	return vorpa.None[*big.Int](), s.err
}

func (relayingStore) Put(string, *big.Int) error { return nil }

// The failures of an IO facility reach Lean as IO errors, which the export returns.
func TestFacilityFailuresAreIOErrors(t *testing.T) {
	defer conformance.SetStore(NewStore())
	conformance.SetStore(NewStore())
	_, lean := conformance.Recall("nothing here")
	cases := []struct {
		name  string
		store conformance.Store
		call  func() error
		want  string
	}{
		{"a value it cannot carry", malformedStore{},
			func() error { _, err := conformance.Recall("k"); return err },
			"a nil *big.Int is not a Nat"},
		{"a panic", panickingStore{},
			func() error { _, err := conformance.Remember("k", big.NewInt(1)); return err },
			"panic: the store is on fire"},
		{"an IO error of Lean passed on", relayingStore{lean},
			func() error { _, err := conformance.Recall("k"); return err },
			"nothing stored under nothing here"},
	}
	for _, c := range cases {
		conformance.SetStore(c.store)
		err := c.call()
		var failure *vorpa.IOError
		if !errors.As(err, &failure) || failure.Message != c.want {
			t.Errorf("%s: %T %v, not the IO error %q", c.name, err, err, c.want)
		}
	}
}

type failingAsker struct{ err error }

func (a failingAsker) Double(context.Context, *big.Int) (*big.Int, error) { return nil, a.err }
func (a failingAsker) Shout(context.Context, string) (string, error)      { return "", a.err }

// An asker that leaves without an answer: it panics, or ends its goroutine as t.Fatal does.
type leavingAsker struct{ leave func() }

func (a leavingAsker) Double(context.Context, *big.Int) (*big.Int, error) {
	a.leave()
	return nil, nil
}
func (a leavingAsker) Shout(context.Context, string) (string, error) { a.leave(); return "", nil }

// Every way a handler can abandon an async program gives the program up: none is left waiting
// for an answer, however often it happens, and the program answers afterwards.
func TestAsyncProgramsGivenUp(t *testing.T) {
	conformance.SetStore(NewStore())
	refused := errors.New("the handler refuses")
	cancelled, cancel := context.WithCancel(context.Background())
	cancel()
	// ask runs one call on a goroutine of its own, as a server's handler does, and tells how it
	// ended: its error, the panic that went on, or the goroutine's end without a return.
	ask := func(ctx context.Context, h conformance.OpHandler) (err error, panicked any, returned bool) {
		done := make(chan struct{})
		go func() {
			defer close(done)
			defer func() { panicked = recover() }()
			_, err = conformance.AskTwice(ctx, h, big.NewInt(1), "x")
			returned = true
		}()
		<-done
		return err, panicked, returned
	}
	cases := []struct {
		name     string
		ctx      context.Context
		handler  conformance.OpHandler
		err      error
		panicked any
		returned bool
	}{
		{"a failing handler", context.Background(), failingAsker{refused}, refused, nil, true},
		{"a cancelled context", cancelled, asker{&session{}}, context.Canceled, nil, true},
		{"a handler that panics", context.Background(),
			leavingAsker{func() { panic("the handler is on fire") }}, nil, "the handler is on fire", false},
		{"a handler that ends its goroutine", context.Background(),
			leavingAsker{runtime.Goexit}, nil, nil, false},
	}
	const calls = 200
	for _, c := range cases {
		for range calls {
			err, panicked, returned := ask(c.ctx, c.handler)
			if !errors.Is(err, c.err) || panicked != c.panicked || returned != c.returned {
				t.Fatalf("%s: the call returned %v with %v, panicked with %v", c.name, returned, err, panicked)
			}
		}
		if n := vorpa.AsyncOutstanding(); n != 0 {
			t.Errorf("%s: %d async programs still wait after %d calls", c.name, n, calls)
		}
	}
	answer, err := conformance.AskTwice(context.Background(), asker{&session{}}, big.NewInt(1), "x")
	if err != nil || answer.First != "x!" || answer.Second.Int64() != 3 {
		t.Errorf("askTwice afterwards: %v, %v", answer, err)
	}
}

// child runs this test binary again with CONFORMANCE_CHILD set to what the child does (see
// TestMain), and returns its output and its error.
func child(t *testing.T, what string) (string, error) {
	t.Helper()
	cmd := exec.Command(os.Args[0], "-test.run=^$")
	cmd.Env = append(os.Environ(), "CONFORMANCE_CHILD="+what)
	out, err := cmd.CombinedOutput()
	return string(out), err
}

func TestCallsBeforeTheFacilityIsInstalled(t *testing.T) {
	out, err := child(t, "missing-facility")
	if err != nil || out != "the facility conformance.store has no implementation (its operation get would be called): "+
		"install one with SetStore first\n" {
		t.Errorf("a call before SetStore: %v\n%s", err, out)
	}
}

func TestAFailingHostFunctionEndsTheProgram(t *testing.T) {
	out, err := child(t, "panicking-host-function")
	var exit *exec.ExitError
	if !errors.As(err, &exit) || exit.ExitCode() != 1 ||
		!strings.Contains(out, "INTERNAL PANIC: a host function passed to Lean failed: panic: the function is on fire") {
		t.Errorf("a host function that panics: %v\n%s", err, out)
	}
}

func deepTree(n int) conformance.Tree {
	var tree conformance.Tree = conformance.TreeLeaf{}
	for i := 0; i < n; i++ {
		tree = conformance.TreeNode{Left: tree, Value: big.NewInt(1), Right: conformance.TreeLeaf{}}
	}
	return tree
}

// A value a million levels deep crosses both ways (rebox keeps it without recursing over it in
// Lean); a cyclic one is refused at vorpa.MaxDepth rather than followed until Go ends the
// process, and the program works on.
func TestDeepAndCyclicValues(t *testing.T) {
	conformance.SetStore(NewStore())
	empty := conformance.Box[conformance.Tree]{Value: conformance.TreeLeaf{}, Count: big.NewInt(0)}
	box, err := conformance.Rebox(conformance.TreeType(), deepTree(1_000_000), empty)
	if err != nil || box.Count.Int64() != 1 {
		t.Fatalf("a tree a million deep: %v, %v", box.Count, err)
	}
	depth := 0
	for node, ok := box.Value.(conformance.TreeNode); ok; node, ok = node.Left.(conformance.TreeNode) {
		depth++
	}
	if depth != 1_000_000 {
		t.Errorf("the tree came back %d deep", depth)
	}
	cyclic := &conformance.TreeNode{Value: big.NewInt(1), Right: conformance.TreeLeaf{}}
	cyclic.Left = cyclic
	_, err = conformance.Rebox(conformance.TreeType(), conformance.Tree(cyclic), empty)
	// The refusal of depth names no place: it would be as long as the value is deep.
	if err == nil || err.Error() != "conformance.Rebox: argument `x`: "+
		"a value nested more than 1048576 levels deep, or a cyclic one" {
		t.Errorf("a cyclic tree: %v", err)
	}
	if sum, err := conformance.AddNat(big.NewInt(2), big.NewInt(3)); err != nil || sum.Int64() != 5 {
		t.Errorf("2 + 3 after the refusal: %v, %v", sum, err)
	}
}
