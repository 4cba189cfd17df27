//go:build cgo

package vorpa

import "fmt"

// MaxDepth is how deeply values of declared types may nest, both ways. Their descriptors
// recurse on the goroutine's stack, which Go grows up to its limit (1 GB by default) and then
// ends the process; a deeper value, or a cyclic one (whose writing would never end), is
// refused with a *MalformedError instead.
const MaxDepth = 1 << 20

// nesting counts the levels of declared types that a Writer or a Reader is in; a generated
// descriptor's Encode and Decode call Enter and Leave.
type nesting struct {
	depth int
}

// Enter begins one more level, refused beyond MaxDepth.
func (n *nesting) Enter() error {
	if n.depth >= MaxDepth {
		return &MalformedError{Message: fmt.Sprintf(
			"a value nested more than %d levels deep, or a cyclic one", MaxDepth), placeless: true}
	}
	n.depth++
	return nil
}

// Leave ends a level that Enter began.
func (n *nesting) Leave() { n.depth-- }
