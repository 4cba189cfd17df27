package vorpa

import (
	"errors"
	"io"
	"math/big"
	"strings"
	"testing"
)

// A refused value inside a container names the steps to it, outermost first.
func TestPlacesOfRefusedValues(t *testing.T) {
	negative := big.NewInt(-1)
	cases := []struct {
		name string
		err  error
		want string
	}{
		{"an element of a list",
			func() error {
				_, err := encode(ListType(NatType), []*big.Int{big.NewInt(0), negative})
				return err
			}(),
			"f: argument `xs[1]`: -1 is not a Nat: it is negative"},
		{"the payload of an option in an array",
			func() error {
				_, err := encode(ArrayType(OptionType(NatType)), []Option[*big.Int]{None[*big.Int](), Some(negative)})
				return err
			}(),
			"f: argument `xs[1].Value`: -1 is not a Nat: it is negative"},
		{"the error of an Except in a pair",
			func() error {
				_, err := encode(PairType(NatType, ExceptType(StringType, NatType)),
					Pair[*big.Int, Except[string, *big.Int]]{big.NewInt(1), Err[*big.Int]("\xff")})
				return err
			}(),
			"f: argument `xs.Second.Error`: \"\\xff\" is not a String: it is not valid UTF-8"},
		{"the value of an Except",
			func() error {
				_, err := encode(ExceptType(StringType, NatType), Ok[string](negative))
				return err
			}(),
			"f: argument `xs.Value`: -1 is not a Nat: it is negative"},
	}
	for _, c := range cases {
		if err := Refused(c.err, "f", "xs"); err == nil || err.Error() != c.want {
			t.Errorf("%s: %v, not %q", c.name, err, c.want)
		}
	}
}

// A place keeps its outermost and innermost steps; a refusal of depth keeps none; an error of
// another kind is wrapped.
func TestPlacesStayBounded(t *testing.T) {
	err := Malformed("refused")
	for i := range 100 {
		At(err, "["+string(rune('a'+i%26))+"]")
	}
	ends := func(from, to int) string {
		var b strings.Builder
		for i := to - 1; i >= from; i-- {
			b.WriteString("[" + string(rune('a'+i%26)) + "]")
		}
		return b.String()
	}
	want := "f: argument `x" + ends(84, 100) + "…" + ends(0, 16) + "`: refused"
	if got := Refused(err, "f", "x").Error(); got != want {
		t.Errorf("a place 100 steps long: %q, not %q", got, want)
	}
	var n nesting
	n.depth = MaxDepth
	deep := n.Enter()
	for range 3 {
		At(deep, ".Left")
	}
	if got := Refused(deep, "f", "x").Error(); !strings.HasPrefix(got, "f: argument `x`: a value nested") {
		t.Errorf("a refusal of depth: %q", got)
	}
	if other := Refused(io.EOF, "f", "x"); !errors.Is(other, io.EOF) ||
		other.Error() != "f: argument `x`: EOF" {
		t.Errorf("another error: %v", other)
	}
}
