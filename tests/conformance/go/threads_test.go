package host

import (
	"context"
	"fmt"
	"math/big"
	"sync"
	"testing"

	"conformance/conformance"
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
