// Calls the names program through its Go package: exports, parameters, fields and types named
// like Go's keywords and builtins and like the package's own helpers, types named A and B
// beside a generic type, a facility whose id ends in `program` and an async export.
package host

import (
	"context"
	"math/big"
	"testing"

	"names/names"
	"vorpa"
)

type store struct{ value *big.Int }

func (s *store) Put(_ string, n *big.Int) error { s.value = n; return nil }
func (s *store) GetIt(string) (*big.Int, error) { return s.value, nil }

type handler struct{}

func (handler) Wait(_ context.Context, n *big.Int) (*big.Int, error) {
	return new(big.Int).Mul(n, big.NewInt(2)), nil
}
func (handler) Match(_ context.Context, s string) (string, error) { return s + "!", nil }

var theStore = &store{}

func init() { names.SetProgram(theStore) }

func nat(n int64) *big.Int { return big.NewInt(n) }

func expect(t *testing.T, what string, got *big.Int, err error, want int64) {
	t.Helper()
	if err != nil || got.Cmp(nat(want)) != 0 {
		t.Errorf("%s = %v, %v; want %d", what, got, err, want)
	}
}

func TestExportsNamedLikeKeywords(t *testing.T) {
	calls := map[string]func(*big.Int) (*big.Int, error){
		"then": names.Then, "constructor": names.Constructor, "type": names.Type,
		"new": names.New, "load": names.Load, "toString": names.ToString,
		"print": names.Print, "len": names.Len, "iota": names.Iota, "cap": names.Cap,
		"copy": names.Copy, "delete": names.Delete,
	}
	for what, call := range calls {
		got, err := call(nat(10))
		if err != nil || got.Int64() <= 10 {
			t.Errorf("%s(10) = %v, %v", what, got, err)
		}
	}
	got, err := names.Then(nat(10))
	expect(t, "then", got, err, 11)
}

func TestParametersNamedLikeHelpers(t *testing.T) {
	got, err := names.Helpers(nat(1), nat(2), nat(3), nat(4), nat(5), nat(6), nat(7), nat(8),
		nat(9), nat(10))
	expect(t, "helpers", got, err, 55)
}

func TestTypesNamedLikeTypeParameters(t *testing.T) {
	a := names.A{Type: nat(7), Self: "self"}
	b := names.B{Constructor: nat(3), Then: "then"}
	pair, err := names.NamesPair(names.AType(), names.BType(), a, b, a, b)
	if err != nil || pair.First.Type.Int64() != 7 || pair.B.Then != "then" {
		t.Fatalf("pair = %+v, %v", pair, err)
	}
	flipped, err := names.Flip(pair)
	if err != nil || flipped.First.Then != "then" || flipped.Second.Type.Int64() != 7 {
		t.Fatalf("flip = %+v, %v", flipped, err)
	}
}

func TestBuiltinTypeNames(t *testing.T) {
	got, err := names.Total(names.Array{Value: nat(1), Next: nat(0)},
		names.Promise{Value: nat(2), Next: nat(0)}, names.Uint8Array{Value: nat(3), Next: nat(0)},
		names.String{Value: nat(4), Next: nat(0)}, names.Obj{Value: nat(5), Next: nat(0)},
		names.Result{Value: nat(6), Next: nat(0)}, names.Error{Value: nat(7), Next: nat(0)},
		names.Option{Value: nat(8), Next: nat(0)})
	expect(t, "total", got, err, 36)
	obj, err := names.MkObj(nat(4))
	expect(t, "mkObj", obj.Next, err, 5)
	odd, err := names.Odd(names.OddXX1Y2Z3{Value: nat(1), Next: nat(2)})
	expect(t, "odd", odd.Next, err, 2)
	sum, err := names.TagSum(names.Tagged[*big.Int]{N: nat(2), M: nat(3)})
	expect(t, "tagSum", sum, err, 5)
	color, err := names.Paint(names.ColorGreen[*big.Int]{})
	if _, green := color.(names.ColorGreen[*big.Int]); err != nil || !green {
		t.Errorf("paint = %v, %v", color, err)
	}
}

func TestKeywordFieldsAndConstructors(t *testing.T) {
	kw := names.Kw{Fn: nat(1), Where: nat(18)}
	for _, field := range []**big.Int{&kw.Func, &kw.Def, &kw.Class, &kw.Default, &kw.Match,
		&kw.None, &kw.Nil, &kw.Chan, &kw.Interface, &kw.Impl, &kw.Crate, &kw.Super, &kw.Self,
		&kw.Prototype, &kw.Proto, &kw.Protocol} {
		*field = nat(0)
	}
	got, err := names.KwSum(kw)
	expect(t, "kwSum", got, err, 19)
	token, err := names.MkClass(nat(5))
	if class, ok := token.(names.TokenClass); err != nil || !ok || class.N.Int64() != 5 {
		t.Errorf("mkClass = %v, %v", token, err)
	}
	got, err = names.TokenCount(names.TokenNil{Self: "x"})
	expect(t, "tokenCount", got, err, 0)
}

func TestRecursiveTaskAndANameBeyondASCII(t *testing.T) {
	inner := &names.Task{VorpaFields: nat(4), Next: vorpa.None[*names.Task]()}
	task, err := names.MakeTask(nat(3), vorpa.Some(inner))
	if err != nil || task.VorpaFields.Int64() != 3 || !task.Next.Valid ||
		task.Next.Value.VorpaFields.Int64() != 4 {
		t.Fatalf("makeTask = %+v, %v", task, err)
	}
	got, err := names.TaskFields(task)
	expect(t, "taskFields", got, err, 3)
	// Exported although its first letter, ü, is escaped.
	got, err = names.UdcnuefCuf6due9(nat(10))
	expect(t, "ünï cödé", got, err, 26)
}

func TestFacilityAndAsyncExport(t *testing.T) {
	got, err := names.UseSvc("key", nat(41))
	expect(t, "useSvc", got, err, 42)
	pair, err := names.RunJob(context.Background(), handler{}, nat(4), "op")
	if err != nil || pair.First != "op!" || pair.Second.Int64() != 9 {
		t.Errorf("runJob = %+v, %v", pair, err)
	}
}
