package host

import (
	"context"
	"fmt"
	"math/big"
	"runtime"
	"sync"
	"sync/atomic"
	"testing"
	"time"

	"conformance/conformance"
	"vorpa"
)

// Calls from many goroutines at once, each with its own values, facility keys and async
// programs; the race detector watches the support module and the generated package.
func TestConcurrentCalls(t *testing.T) {
	const goroutines, rounds = 8, 50
	conformance.SetStore(NewStore())
	var wg sync.WaitGroup
	errs := make(chan error, goroutines)
	for g := range goroutines {
		wg.Add(1)
		go func() {
			defer wg.Done()
			errs <- callRounds(g, rounds)
		}()
	}
	wg.Wait()
	close(errs)
	for err := range errs {
		if err != nil {
			t.Error(err)
		}
	}
	if n := vorpa.AsyncOutstanding(); n != 0 {
		t.Errorf("%d async programs still wait after the calls", n)
	}
}

func callRounds(g, n int) error {
	key := fmt.Sprintf("goroutine %d", g)
	counter, err := conformance.CounterNew(big.NewInt(int64(g)))
	if err != nil {
		return err
	}
	add, err := conformance.Adder(big.NewInt(int64(g)))
	if err != nil {
		return err
	}
	for i := range n {
		if sum, err := add(big.NewInt(int64(i))); err != nil || sum.Int64() != int64(g+i) {
			return fmt.Errorf("%s: adder: %v, %v", key, sum, err)
		}
		if counter, err = conformance.CounterBump(counter); err != nil {
			return err
		}
		if _, err := conformance.Remember(key, big.NewInt(int64(i))); err != nil {
			return err
		}
		text := fmt.Sprintf("%s round %d", key, i)
		answer, err := conformance.AskTwice(context.Background(), asker{&session{}}, big.NewInt(int64(i)), text)
		if err != nil || answer.First != text+"!" || answer.Second.Int64() != int64(2*i+1) {
			return fmt.Errorf("%s: askTwice: %v, %v", key, answer, err)
		}
	}
	if v, err := conformance.CounterValue(counter); err != nil || v.Int64() != int64(g+n) {
		return fmt.Errorf("%s: the counter: %v, %v", key, v, err)
	}
	if v, err := conformance.Recall(key); err != nil || v.Int64() != int64(n-1) {
		return fmt.Errorf("%s: recall: %v, %v", key, v, err)
	}
	return nil
}

// Stores installed one after another while other goroutines call through the facility: every
// call is answered, and each replaced store is freed once the calls that began with it are
// over (counted by finalizers, within a bounded wait).
func TestReinstallingAFacilityWhileCalling(t *testing.T) {
	const callers, calls, installs = 4, 300, 2000
	var freed atomic.Int64
	install := func() {
		s := NewStore()
		runtime.SetFinalizer(s, func(*Store) { freed.Add(1) })
		conformance.SetStore(s)
	}
	install()
	var wg sync.WaitGroup
	errs := make(chan error, callers)
	for g := range callers {
		wg.Add(1)
		go func() {
			defer wg.Done()
			key := fmt.Sprintf("caller %d", g)
			for i := range calls {
				if _, err := conformance.Remember(key, big.NewInt(int64(i))); err != nil {
					errs <- fmt.Errorf("%s, call %d: %v", key, i, err)
					return
				}
			}
		}()
	}
	for range installs - 1 {
		install()
	}
	wg.Wait()
	close(errs)
	for err := range errs {
		t.Error(err)
	}
	// Every store but the last is unreachable now; finalizers run after a collection finds so.
	for deadline := time.Now().Add(20 * time.Second); freed.Load() < installs-1 && time.Now().Before(deadline); {
		runtime.GC()
		time.Sleep(10 * time.Millisecond)
	}
	if n := freed.Load(); n != installs-1 {
		t.Errorf("%d of %d replaced stores were freed", n, installs-1)
	}
	conformance.SetStore(NewStore())
}
