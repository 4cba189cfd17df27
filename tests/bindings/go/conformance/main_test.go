package host

import (
	"fmt"
	"math/big"
	"os"
	"testing"

	"conformance/conformance"
)

// TestMain runs the tests, or one of the children that tests start to see a fresh process
// (CONFORMANCE_CHILD): a call before any facility is installed, or a host function that panics
// inside Lean, which ends the process.
func TestMain(m *testing.M) {
	switch os.Getenv("CONFORMANCE_CHILD") {
	case "":
		os.Exit(m.Run())
	case "missing-facility":
		_, err := conformance.AddNat(big.NewInt(1), big.NewInt(2))
		fmt.Println(err)
	case "panicking-host-function":
		conformance.SetStore(NewStore())
		_, err := conformance.ApplyTwice(func(*big.Int) (*big.Int, error) {
			panic("the function is on fire")
		}, big.NewInt(1))
		fmt.Println("the program went on:", err)
	}
}
