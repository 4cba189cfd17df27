package vorpa

// MaxDepth is how deeply values of declared types may nest, both ways. Their descriptors
// recurse on the goroutine's stack, which Go grows up to its limit (1 GB by default) and then
// ends the process; a deeper value, or a cyclic one (whose writing would never end), is
// refused with a *MalformedError instead.
const MaxDepth = 1 << 20

func tooDeep() error {
	return Malformed("a value nested more than %d levels deep, or a cyclic one", MaxDepth)
}

// Enter counts one more level of a declared type being written, refused beyond MaxDepth;
// Leave ends a level that Enter began. A generated descriptor's Encode calls both.
func (w *Writer) Enter() error {
	if w.depth >= MaxDepth {
		return tooDeep()
	}
	w.depth++
	return nil
}

// Leave ends a level that Enter began.
func (w *Writer) Leave() { w.depth-- }

// Enter counts one more level of a declared type being read, refused beyond MaxDepth; Leave
// ends a level that Enter began. A generated descriptor's Decode calls both.
func (r *Reader) Enter() error {
	if r.depth >= MaxDepth {
		return tooDeep()
	}
	r.depth++
	return nil
}

// Leave ends a level that Enter began.
func (r *Reader) Leave() { r.depth-- }
