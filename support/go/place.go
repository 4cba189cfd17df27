//go:build cgo

package vorpa

import (
	"errors"
	"fmt"
	"strings"
)

// The place of a refused value inside an argument (`points[3].X`) is gathered only once a value
// is refused: each level's descriptor adds its step on the way out, the generated function
// names itself and the argument last. A successful call pays nothing for it.

// placeKept is how many steps are kept at each end of a place: a value refused deep inside a
// deep one (up to MaxDepth levels) is named by its outermost and innermost steps.
const placeKept = 16

// place holds the steps noted so far, innermost first.
type place struct {
	inner   []string // the first placeKept steps noted
	outer   []string // the latest steps beyond those, at most placeKept
	skipped int      // steps dropped between the two
}

func (p *place) add(step string) {
	switch {
	case len(p.inner) < placeKept:
		p.inner = append(p.inner, step)
	case len(p.outer) < placeKept:
		p.outer = append(p.outer, step)
	default:
		copy(p.outer, p.outer[1:])
		p.outer[placeKept-1] = step
		p.skipped++
	}
}

func (p *place) String() string {
	var b strings.Builder
	for i := len(p.outer) - 1; i >= 0; i-- {
		b.WriteString(p.outer[i])
	}
	if p.skipped > 0 {
		b.WriteString("…")
	}
	for i := len(p.inner) - 1; i >= 0; i-- {
		b.WriteString(p.inner[i])
	}
	return b.String()
}

// At notes that the value err refused lies at step (`[3]`, `.X`) of the value around it, and
// returns err. A refusal of depth keeps no place: it would be as long as the value is deep.
func At(err error, step string) error {
	var refused *MalformedError
	if errors.As(err, &refused) && !refused.placeless {
		if refused.place == nil {
			refused.place = &place{}
		}
		refused.place.add(step)
	}
	return err
}

// Refused is err, a refusal of the argument named argument of function (`pkg.Function`),
// naming both and the place inside the argument that At noted.
func Refused(err error, function, argument string) error {
	var refused *MalformedError
	if !errors.As(err, &refused) {
		return fmt.Errorf("%s: argument `%s`: %w", function, argument, err)
	}
	where := ""
	if refused.place != nil {
		where = refused.place.String()
		refused.place = nil
	}
	refused.Message = fmt.Sprintf("%s: argument `%s%s`: %s", function, argument, where,
		refused.Message)
	return err
}
