//go:build cgo && !race

package vorpa

import (
	"runtime"
	_ "unsafe" // go:linkname
)

// Every call takes a Writer and gives it back, so where it comes from is a good part of a
// small call's cost. Each P (the scheduler's right to run Go code) keeps the last Writer given
// back on it; sync.Pool does the same, but with more work per call than the whole of a scalar
// encoding. While a goroutine holds its P pinned it cannot be preempted or moved and no other
// goroutine runs there, so the P's slot needs neither a lock nor an atomic instruction; the
// handing of a P from one thread to another orders the memory between them, as it does for
// sync.Pool's own per-P slot. A Writer the slot cannot take goes to the pool, which gives what
// it holds back to the collector.
//
// The race detector cannot see the order a pinned P gives, so a build for it uses the pool
// alone (writer_cache_race.go).

//go:linkname procPin runtime.procPin
func procPin() int

//go:linkname procUnpin runtime.procUnpin
func procUnpin()

// writerSlot is one P's Writer, alone in its cache line so that Ps giving back at once do not
// contend for the line.
type writerSlot struct {
	w *Writer
	_ [56]byte
}

// writerSlots has a slot for every P the process can have: GOMAXPROCS may grow up to the
// processor count on its own, and beyond it only when set; a P beyond the slots uses the pool.
var writerSlots = make([]writerSlot, max(runtime.GOMAXPROCS(0), runtime.NumCPU()))

// keptWriterSize is the largest storage a slot keeps: larger Writers go to the pool, which lets
// the collector have them back.
const keptWriterSize = 1 << 10

// takeWriter is an empty Writer.
func takeWriter() *Writer {
	if pid := procPin(); pid < len(writerSlots) {
		slot := &writerSlots[pid]
		if w := slot.w; w != nil {
			slot.w = nil
			procUnpin()
			return w
		}
	}
	procUnpin()
	return writers.Get().(*Writer)
}

// giveWriter empties w and keeps it for a next call, unless it holds too much storage.
func giveWriter(w *Writer) {
	w.empty()
	if cap(w.buf) <= keptWriterSize {
		if pid := procPin(); pid < len(writerSlots) {
			slot := &writerSlots[pid]
			if slot.w == nil {
				slot.w = w
				procUnpin()
				return
			}
		}
		procUnpin()
	}
	if cap(w.buf) <= pooledWriterSize {
		writers.Put(w)
	}
}
