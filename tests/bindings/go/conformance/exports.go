package host

import (
	"context"
	"errors"
	"fmt"
	"math/big"
	"sync"

	"conformance/conformance"
	"vorpa"
)

// session is the state of one replay: the values rows bound and the operations asked.
type session struct {
	bindings map[string]any
	asked    []value
}

// Store is the facility conformance.store: a map from String to Nat.
type Store struct {
	mu      sync.Mutex
	entries map[string]*big.Int
}

func NewStore() *Store { return &Store{entries: map[string]*big.Int{}} }

func (s *Store) Get(key string) (vorpa.Option[*big.Int], error) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if v, ok := s.entries[key]; ok {
		return vorpa.Some(v), nil
	}
	return vorpa.None[*big.Int](), nil
}

func (s *Store) Put(key string, v *big.Int) error {
	if key == "" {
		return fmt.Errorf("the store refuses an empty key")
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	s.entries[key] = v
	return nil
}

// asker serves conformance.ask and records what it was asked.
type asker struct{ s *session }

func (a asker) Double(_ context.Context, n *big.Int) (*big.Int, error) {
	a.s.asked = append(a.s.asked, ctorValue("Conformance.Ask.Op.double", natShape.out(n)))
	return new(big.Int).Add(n, n), nil
}

func (a asker) Shout(_ context.Context, text string) (string, error) {
	a.s.asked = append(a.s.asked, ctorValue("Conformance.Ask.Op.shout", stringShape.out(text)))
	return text + "!", nil
}

// increment is the table's host function: its argument plus 1.
func increment(n *big.Int) (*big.Int, error) {
	return new(big.Int).Add(n, big.NewInt(1)), nil
}

type natFunction = func(*big.Int) (*big.Int, error)

var functionShape = shape[natFunction]{
	in: func(v value, s *session) (natFunction, error) {
		if f, ok, err := bound[natFunction](v, s); ok {
			return f, err
		}
		name, err := text(v, "host_function")
		if err != nil || name != "increment" {
			return nil, fmt.Errorf("no host function %v", v)
		}
		return increment, nil
	},
	out: func(natFunction) value { return of("function", nil) },
}

var counterShape = shape[conformance.Counter]{
	in: func(v value, s *session) (conformance.Counter, error) {
		c, _, err := bound[conformance.Counter](v, s)
		return c, err
	},
	out: func(conformance.Counter) value { return of("opaque", nil) },
}

var thunkShape = shape[conformance.Thunk]{
	in: func(v value, s *session) (conformance.Thunk, error) {
		t, _, err := bound[conformance.Thunk](v, s)
		return t, err
	},
	out: func(conformance.Thunk) value { return of("opaque", nil) },
}

var pointShape = shape[conformance.Point]{
	in: func(v value, s *session) (conformance.Point, error) {
		var p conformance.Point
		name, items, err := fields(v)
		if err != nil || name != "Conformance.Point.mk" || len(items) != 3 {
			return p, fmt.Errorf("%v is not a Point", v)
		}
		if p.X, err = floatShape64.in(items[0], s); err != nil {
			return p, err
		}
		if p.Y, err = floatShape64.in(items[1], s); err != nil {
			return p, err
		}
		p.Tag, err = stringShape.in(items[2], s)
		return p, err
	},
	out: func(p conformance.Point) value {
		return ctorValue("Conformance.Point.mk", floatShape64.out(p.X), floatShape64.out(p.Y),
			stringShape.out(p.Tag))
	},
}

var treeShape = shape[conformance.Tree]{in: treeIn, out: treeOut}

func treeIn(v value, s *session) (conformance.Tree, error) {
	name, items, err := fields(v)
	switch {
	case err != nil:
		return nil, err
	case name == "Conformance.Tree.leaf" && len(items) == 0:
		return conformance.TreeLeaf{}, nil
	case name != "Conformance.Tree.node" || len(items) != 3:
		return nil, fmt.Errorf("%v is not a Tree", v)
	}
	var node conformance.TreeNode
	if node.Left, err = treeIn(items[0], s); err != nil {
		return nil, err
	}
	if node.Value, err = natShape.in(items[1], s); err != nil {
		return nil, err
	}
	node.Right, err = treeIn(items[2], s)
	return node, err
}

func treeOut(t conformance.Tree) value {
	node, ok := t.(conformance.TreeNode)
	if !ok {
		return ctorValue("Conformance.Tree.leaf")
	}
	return ctorValue("Conformance.Tree.node", treeOut(node.Left), natShape.out(node.Value),
		treeOut(node.Right))
}

// The constructors of the 300-constructor enumeration that the table names.
var bigConstructors = map[string]conformance.Big{
	"Conformance.Big.c0":   conformance.BigC0{},
	"Conformance.Big.c243": conformance.BigC243{},
	"Conformance.Big.c244": conformance.BigC244{},
	"Conformance.Big.c299": conformance.BigC299{},
}

var bigEnumerationShape = shape[conformance.Big]{
	in: func(v value, s *session) (conformance.Big, error) {
		name, items, err := fields(v)
		big, known := bigConstructors[name]
		if err != nil || !known || len(items) != 0 {
			return nil, fmt.Errorf("%v is not a Big the table names", v)
		}
		return big, nil
	},
	out: func(b conformance.Big) value {
		for name, big := range bigConstructors {
			if big == b {
				return ctorValue(name)
			}
		}
		return ctorValue(fmt.Sprintf("%T", b))
	},
}

func boxShape[A any](a shape[A]) shape[conformance.Box[A]] {
	return shape[conformance.Box[A]]{
		in: func(v value, s *session) (conformance.Box[A], error) {
			var b conformance.Box[A]
			name, items, err := fields(v)
			if err != nil || name != "Conformance.Box.mk" || len(items) != 2 {
				return b, fmt.Errorf("%v is not a Box", v)
			}
			if b.Value, err = a.in(items[0], s); err != nil {
				return b, err
			}
			b.Count, err = natShape.in(items[1], s)
			return b, err
		},
		out: func(b conformance.Box[A]) value {
			return ctorValue("Conformance.Box.mk", a.out(b.Value), natShape.out(b.Count))
		},
	}
}

// A call of one export: its arguments, the session, and the outcome as a table value and as
// the Go value that a row may bind.
type export func(args []value, typeArgs []string, s *session) (value, any, error)

func outcome[R any](r shape[R], x R, err error) (value, any, error) {
	if err != nil {
		return nil, nil, err
	}
	return r.out(x), x, nil
}

func argument[T any](a shape[T], args []value, i int, s *session) (T, error) {
	if i >= len(args) {
		var zero T
		return zero, fmt.Errorf("argument %d is missing", i+1)
	}
	x, err := a.in(args[i], s)
	if err != nil {
		err = fmt.Errorf("argument %d: %w", i+1, err)
	}
	return x, err
}

func unary[A, R any](f func(A) (R, error), a shape[A], r shape[R]) export {
	return func(args []value, _ []string, s *session) (value, any, error) {
		x, err := argument(a, args, 0, s)
		if err != nil {
			return nil, nil, err
		}
		result, err := f(x)
		return outcome(r, result, err)
	}
}

func binary[A, B, R any](f func(A, B) (R, error), a shape[A], b shape[B], r shape[R]) export {
	return func(args []value, _ []string, s *session) (value, any, error) {
		x, err := argument(a, args, 0, s)
		if err != nil {
			return nil, nil, err
		}
		y, err := argument(b, args, 1, s)
		if err != nil {
			return nil, nil, err
		}
		result, err := f(x, y)
		return outcome(r, result, err)
	}
}

// rebox takes its type argument from the table: Nat or String.
func rebox[A any](t vorpa.Type[A], a shape[A]) export {
	return binary(func(x A, b conformance.Box[A]) (conformance.Box[A], error) {
		return conformance.Rebox(t, x, b)
	}, a, boxShape(a), boxShape(a))
}

var exports = map[string]export{
	"Conformance.addNat":        binary(conformance.AddNat, natShape, natShape, natShape),
	"Conformance.subInt":        binary(conformance.SubInt, intShape, intShape, intShape),
	"Conformance.addUInt8":      binary(conformance.AddUint8, u8Shape, u8Shape, u8Shape),
	"Conformance.addUInt16":     binary(conformance.AddUint16, u16Shape, u16Shape, u16Shape),
	"Conformance.addUInt32":     binary(conformance.AddUint32, u32Shape, u32Shape, u32Shape),
	"Conformance.addUInt64":     binary(conformance.AddUint64, u64Shape, u64Shape, u64Shape),
	"Conformance.addUSize":      binary(conformance.AddUsize, usizeShape, usizeShape, usizeShape),
	"Conformance.addInt8":       binary(conformance.AddInt8, i8Shape, i8Shape, i8Shape),
	"Conformance.addInt16":      binary(conformance.AddInt16, i16Shape, i16Shape, i16Shape),
	"Conformance.addInt32":      binary(conformance.AddInt32, i32Shape, i32Shape, i32Shape),
	"Conformance.addInt64":      binary(conformance.AddInt64, i64Shape, i64Shape, i64Shape),
	"Conformance.addISize":      binary(conformance.AddIsize, isizeShape, isizeShape, isizeShape),
	"Conformance.mulFloat":      binary(conformance.MulFloat, floatShape64, floatShape64, floatShape64),
	"Conformance.mulFloat32":    binary(conformance.MulFloat32, floatShape32, floatShape32, floatShape32),
	"Conformance.largerPlusOne": binary(conformance.LargerPlusOne, u64Shape, u64Shape, u64Shape),
	"Conformance.negate":        unary(conformance.Negate, boolShape, boolShape),
	"Conformance.charCode":      unary(conformance.CharCode, charShape, u32Shape),
	"Conformance.firstChar":     unary(conformance.FirstChar, stringShape, charShape),
	"Conformance.greet":         unary(conformance.Greet, stringShape, stringShape),
	"Conformance.length":        unary(conformance.Length, stringShape, natShape),
	"Conformance.pushByte":      binary(conformance.PushByte, bytesShape, u8Shape, bytesShape),
	"Conformance.pushFloat":     binary(conformance.PushFloat, floatsShape, floatShape64, floatsShape),
	"Conformance.bump":          binary(conformance.Bump, optionShape(natShape), natShape, optionShape(natShape)),
	"Conformance.safeDiv":       binary(conformance.SafeDiv, natShape, natShape, exceptShape(stringShape, natShape)),
	"Conformance.doubleAll":     unary(conformance.DoubleAll, sequenceShape("list", natShape), sequenceShape("list", natShape)),
	"Conformance.appendName":    binary(conformance.AppendName, sequenceShape("array", stringShape), stringShape, sequenceShape("array", stringShape)),
	"Conformance.swap":          unary(conformance.Swap, pairShape(natShape, stringShape), pairShape(stringShape, natShape)),
	"Conformance.discardElems":  unary(conformance.DiscardElems, sequenceShape("list", natShape), sequenceShape("list", unitShape)),
	"Conformance.pushUnit":      unary(conformance.PushUnit, sequenceShape("array", unitShape), sequenceShape("array", unitShape)),
	"Conformance.firstUnit":     unary(conformance.FirstUnit, sequenceShape("list", unitShape), optionShape(unitShape)),
	"Conformance.echo":          unary(conformance.Echo, stringShape, stringShape),
	"Conformance.translate":     binary(conformance.Translate, pointShape, floatShape64, pointShape),
	"Conformance.mirror":        unary(conformance.Mirror, treeShape, treeShape),
	"Conformance.bigEcho":       unary(conformance.BigEcho, bigEnumerationShape, bigEnumerationShape),
	"Conformance.counterNew":    unary(conformance.CounterNew, natShape, counterShape),
	"Conformance.counterBump":   unary(conformance.CounterBump, counterShape, counterShape),
	"Conformance.counterValue":  unary(conformance.CounterValue, counterShape, natShape),
	"Conformance.delay":         unary(conformance.Delay, natShape, thunkShape),
	"Conformance.force":         unary(conformance.Force, thunkShape, natShape),
	"Conformance.delayText":     unary(conformance.DelayText, stringShape, thunkShape),
	"Conformance.forceText":     unary(conformance.ForceText, thunkShape, stringShape),
	"Conformance.applyTwice":    binary(conformance.ApplyTwice, functionShape, natShape, natShape),
	"Conformance.adder":         unary(conformance.Adder, natShape, functionShape),
	"Conformance.remember":      binary(conformance.Remember, stringShape, natShape, optionShape(natShape)),
	"Conformance.recall":        unary(conformance.Recall, stringShape, natShape),
	"Conformance.predecessor":   unary(conformance.Predecessor, natShape, natShape),
	"Conformance.rebox": func(args []value, typeArgs []string, s *session) (value, any, error) {
		switch fmt.Sprint(typeArgs) {
		case "[Nat]":
			return rebox(vorpa.NatType, natShape)(args, typeArgs, s)
		case "[String]":
			return rebox(vorpa.StringType, stringShape)(args, typeArgs, s)
		}
		return nil, nil, fmt.Errorf("no type argument %v", typeArgs)
	},
	"Conformance.askTwice": func(args []value, typeArgs []string, s *session) (value, any, error) {
		return binary(func(n *big.Int, text string) (vorpa.Pair[string, *big.Int], error) {
			return conformance.AskTwice(context.Background(), asker{s}, n, text)
		}, natShape, stringShape, pairShape(stringShape, natShape))(args, typeArgs, s)
	},
	// Characters inside lists and options, and floats and their bits.
	"Conformance.charString":       unary(conformance.CharString, charShape, stringShape),
	"Conformance.ofChars":          unary(conformance.OfChars, sequenceShape("list", charShape), stringShape),
	"Conformance.chars":            unary(conformance.Chars, stringShape, sequenceShape("list", charShape)),
	"Conformance.charAt":           binary(conformance.CharAt, stringShape, natShape, optionShape(charShape)),
	"Conformance.floatOfBits":      unary(conformance.FloatOfBits, u64Shape, floatShape64),
	"Conformance.floatToBits":      unary(conformance.FloatToBits, floatShape64, u64Shape),
	"Conformance.floatRoundTrip":   unary(conformance.FloatRoundTrip, u64Shape, u64Shape),
	"Conformance.float32OfBits":    unary(conformance.Float32OfBits, u32Shape, floatShape32),
	"Conformance.float32ToBits":    unary(conformance.Float32ToBits, floatShape32, u32Shape),
	"Conformance.float32RoundTrip": unary(conformance.Float32RoundTrip, u32Shape, u32Shape),
}

// apply calls a function value that an earlier row bound.
func apply(name string, args []value, s *session) (value, any, error) {
	f, ok := s.bindings[name].(natFunction)
	if !ok {
		return nil, nil, fmt.Errorf("no function bound as %s", name)
	}
	return unary(f, natShape, natShape)(args, nil, s)
}

// eioFailure is the table value of an EIO export's error (the table's has type String).
func eioFailure(err error) (value, bool) {
	var failure *vorpa.EIOError[string]
	if !errors.As(err, &failure) {
		return nil, false
	}
	return stringShape.out(failure.Value), true
}
