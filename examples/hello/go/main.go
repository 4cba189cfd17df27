// A Go host of the example: `vorpa generate` writes the Go package of Hello.lean into
// go/hello (the [go] table of vorpa.toml), and this program calls its `add`.
package main

import (
	"fmt"
	"math/big"
	"os"

	"hello/hello"
)

func main() {
	a, _ := new(big.Int).SetString("18446744073709551616", 10)
	sum, err := hello.Add(a, big.NewInt(1))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Printf("add %v 1 = %v\n", a, sum)
}
