package host

import (
	"math/big"
	"strings"
	"testing"

	"conformance/conformance"
)

// An output lands in the storage of the call's input when it fits and comes from the runtime's
// buffer when it does not: outputs of every length up to a few hundred bytes, just under, at
// and over the input's, come back whole through an export and through a closure. The bytes
// pushed differ from each other, so that a copy that puts one in the wrong place shows.
func TestOutputsOfEveryLength(t *testing.T) {
	conformance.SetStore(NewStore())
	add, err := conformance.Adder(big.NewInt(1))
	if err != nil {
		t.Fatal(err)
	}
	for n := range 300 {
		name := strings.Repeat("n", n)
		if got, err := conformance.Greet(name); err != nil || got != "héllo, "+name {
			t.Fatalf("greet with a name of %d bytes: %q, %v", n, got, err)
		}
		bytes := make([]byte, n)
		for i := range bytes {
			bytes[i] = byte(i*7 + 3)
		}
		got, err := conformance.PushByte(bytes, byte(n))
		if want := append(bytes[:n:n], byte(n)); err != nil || string(got) != string(want) {
			t.Fatalf("pushByte on %d bytes: %x, %v", n, got, err)
		}
		x := new(big.Int).Lsh(big.NewInt(1), uint(8*n))
		x.Sub(x, big.NewInt(1)) // n bytes of 0xff: the sum takes one byte more
		want := new(big.Int).Add(x, big.NewInt(1))
		if got, err := add(x); err != nil || got.Cmp(want) != 0 {
			t.Fatalf("adder on %d bytes: %v, %v", n, got, err)
		}
	}
}
