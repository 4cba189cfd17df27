package host

import (
	"context"
	"errors"
	"math/big"
	"os"
	"os/exec"
	"strings"
	"testing"

	"conformance/conformance"
	"vorpa"
)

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
			"conformance.Translate: argument `p_.Tag`: \"\\xff\" is not a String: it is not valid UTF-8"},
		{"an option's payload",
			func() error { _, err := conformance.Bump(vorpa.Some[*big.Int](nil), big.NewInt(1)); return err },
			"conformance.Bump: argument `o.Value`: a nil *big.Int is not a Nat"},
		{"the second of a pair",
			func() error {
				_, err := conformance.Swap(vorpa.Pair[*big.Int, string]{First: big.NewInt(1), Second: "\xfe"})
				return err
			},
			"conformance.Swap: argument `p_.Second`: \"\\xfe\" is not a String: it is not valid UTF-8"},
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
			"conformance.Mirror: argument `t_.Right.Value`: -2 is not a Nat: it is negative"},
		{"a value 1001 levels down",
			func() error { _, err := conformance.Mirror(deep); return err },
			"conformance.Mirror: argument `t_" + strings.Repeat(".Left", 16) + "…" +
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

func TestAsyncProgramsGivenUp(t *testing.T) {
	conformance.SetStore(NewStore())
	refused := errors.New("the handler refuses")
	_, err := conformance.AskTwice(context.Background(), failingAsker{refused}, big.NewInt(1), "x")
	if !errors.Is(err, refused) {
		t.Errorf("a failing handler: %v", err)
	}
	ctx, cancel := context.WithCancel(context.Background())
	cancel()
	_, err = conformance.AskTwice(ctx, asker{&session{}}, big.NewInt(1), "x")
	if !errors.Is(err, context.Canceled) {
		t.Errorf("a cancelled context: %v", err)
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
	if err != nil || !strings.Contains(out, "the facility conformance.store has no implementation (its operation get would be called)") {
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
	if err == nil || err.Error() != "conformance.Rebox: argument `x_`: "+
		"a value nested more than 1048576 levels deep, or a cyclic one" {
		t.Errorf("a cyclic tree: %v", err)
	}
	if sum, err := conformance.AddNat(big.NewInt(2), big.NewInt(3)); err != nil || sum.Int64() != 5 {
		t.Errorf("2 + 3 after the refusal: %v, %v", sum, err)
	}
}
