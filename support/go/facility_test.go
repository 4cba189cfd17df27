package vorpa

import (
	"sync"
	"testing"
)

type greeter interface{ Greet() string }

type greeting string

func (g greeting) Greet() string { return string(g) }

// Installs from many goroutines register once, and Current answers the latest implementation;
// before the first install there is none.
func TestFacilityRegistersOnceAndHoldsTheLatest(t *testing.T) {
	var f Facility[greeter]
	if f.Load() != nil {
		t.Fatal("an implementation before the first install")
	}
	func() {
		defer func() {
			if recover() == nil {
				t.Error("Current before the first install did not panic")
			}
		}()
		f.Current()
	}()
	var registered sync.Map
	var wg sync.WaitGroup
	for g := range 8 {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for range 100 {
				f.Install(greeting("hello"), func() { registered.Store(g, true) })
				if got := f.Current().Greet(); got != "hello" {
					t.Errorf("Current answers %q", got)
				}
			}
		}()
	}
	wg.Wait()
	count := 0
	registered.Range(func(any, any) bool { count++; return true })
	if count != 1 {
		t.Errorf("registered %d times", count)
	}
	f.Install(greeting("bye"), func() { t.Error("registered again") })
	if got := (*f.Load()).Greet(); got != "bye" {
		t.Errorf("Load answers %q after the last install", got)
	}
}
