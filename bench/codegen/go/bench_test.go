package bench

import (
	"math/big"
	"testing"
	"time"

	"conformance/conformance"
	"vorpa"
)

// The exports need the store facility installed, though addUInt32 never uses it.
type emptyStore struct{}

func (emptyStore) Get(string) (vorpa.Option[*big.Int], error) { return vorpa.None[*big.Int](), nil }
func (emptyStore) Put(string, *big.Int) error                 { return nil }

// BenchmarkUInt32Add times a UInt32 add through the generated function (ns/op), then as many
// cgo calls of a C function doing the same add (cgo-ns/op), and reports the ratio of the two.
func BenchmarkUInt32Add(b *testing.B) {
	conformance.SetStore(emptyStore{})
	if sum, err := conformance.AddUint32(4294967295, 2); err != nil || sum != 1 {
		b.Fatalf("addUInt32: %v, %v", sum, err)
	}
	b.ReportAllocs()
	b.ResetTimer()
	var sink uint32
	start := time.Now()
	for i := 0; i < b.N; i++ {
		sum, err := conformance.AddUint32(uint32(i), 1)
		if err != nil {
			b.Fatal(err)
		}
		sink += sum
	}
	generated := time.Since(start)
	b.StopTimer()
	start = time.Now()
	for i := 0; i < b.N; i++ {
		sink += cAdd(uint32(i), 1)
	}
	baseline := time.Since(start)
	if sink == 0x12345678 {
		b.Log(sink)
	}
	b.ReportMetric(float64(baseline.Nanoseconds())/float64(b.N), "cgo-ns/op")
	b.ReportMetric(float64(generated)/float64(baseline), "ratio")
}
