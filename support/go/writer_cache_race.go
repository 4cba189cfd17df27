//go:build cgo && race

package vorpa

// Under the race detector, Writers come from the pool alone (writer_cache.go says why).

func takeWriter() *Writer { return writers.Get().(*Writer) }

func giveWriter(w *Writer) {
	w.empty()
	if cap(w.buf) <= pooledWriterSize {
		writers.Put(w)
	}
}
