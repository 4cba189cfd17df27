package vorpa

import (
	"encoding/binary"
	"fmt"
	"runtime"
	"sync"
	"testing"
)

// Writers taken and given back by many goroutines at once, with fewer Ps than goroutines, and
// with more Ps than the processors (beyond the per-P slots): no Writer is held by two
// goroutines at once, each comes back empty, and what one goroutine writes stays as written
// while it holds the Writer. Some messages outgrow what a slot keeps, some what is kept at all.
func TestWritersFromManyGoroutines(t *testing.T) {
	defer runtime.GOMAXPROCS(runtime.GOMAXPROCS(0))
	var mu sync.Mutex
	held := map[*Writer]int{}
	for _, procs := range []int{1, 2, runtime.NumCPU() + 3} {
		runtime.GOMAXPROCS(procs)
		const goroutines, rounds = 32, 300
		var wg sync.WaitGroup
		errs := make(chan error, goroutines)
		for g := range goroutines {
			wg.Add(1)
			go func() {
				defer wg.Done()
				for i := range rounds {
					w := newWriter(nil, false)
					mu.Lock()
					other, taken := held[w]
					held[w] = g
					mu.Unlock()
					if taken {
						errs <- fmt.Errorf("goroutine %d took the Writer goroutine %d holds", g, other)
						return
					}
					if len(w.buf) != 0 || len(w.lent) != 0 || len(w.keep) != 0 {
						errs <- fmt.Errorf("goroutine %d took a Writer holding %d bytes", g, len(w.buf))
						return
					}
					words := 1 + (g*rounds+i)%7
					if i%50 == 0 {
						words = 200 << (i % 3) // 1.6, 3.2 and 6.4 KiB
					}
					if i%150 == 0 {
						words = 10000 // 80 KB: not kept
					}
					for range words {
						w.U64(uint64(g))
					}
					runtime.Gosched()
					for pos := 0; pos < len(w.buf); pos += 8 {
						if v := binary.LittleEndian.Uint64(w.buf[pos:]); v != uint64(g) {
							errs <- fmt.Errorf("goroutine %d found %d in its Writer", g, v)
							return
						}
					}
					mu.Lock()
					delete(held, w)
					mu.Unlock()
					w.Release()
				}
			}()
		}
		wg.Wait()
		close(errs)
		for err := range errs {
			t.Errorf("GOMAXPROCS %d: %v", procs, err)
		}
	}
}
