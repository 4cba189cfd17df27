import Vorpa

/-!
The program behind the conformance table (tests/conformance/calls.json): one export or more
for every form of value that crosses the boundary, a facility of two operations that the host
implements, and an async facility that the host serves.
-/

namespace Conformance

/-! Numbers: arbitrary precision, every fixed width, floats. -/

def addNat (a b : Nat) : Nat := a + b
def subInt (a b : Int) : Int := a - b
def addUInt8 (a b : UInt8) : UInt8 := a + b
def addUInt16 (a b : UInt16) : UInt16 := a + b
def addUInt32 (a b : UInt32) : UInt32 := a + b
def addUInt64 (a b : UInt64) : UInt64 := a + b
def addUSize (a b : USize) : USize := a + b
def addInt8 (a b : Int8) : Int8 := a + b
def addInt16 (a b : Int16) : Int16 := a + b
def addInt32 (a b : Int32) : Int32 := a + b
def addInt64 (a b : Int64) : Int64 := a + b
def addISize (a b : ISize) : ISize := a + b
def mulFloat (a b : Float) : Float := a * b
def mulFloat32 (a b : Float32) : Float32 := a * b

/-! Bool, Char, String, byte and float arrays. -/

def negate (b : Bool) : Bool := !b
def charCode (c : Char) : UInt32 := c.val
def firstChar (s : String) : Char := s.get 0
def greet (name : String) : String := "héllo, " ++ name
def length (s : String) : Nat := s.length
def pushByte (bytes : ByteArray) (b : UInt8) : ByteArray := bytes.push b
def pushFloat (floats : FloatArray) (x : Float) : FloatArray := floats.push x

/-! Option, Except, List, Array, Prod. -/

def bump (o : Option Nat) (n : Nat) : Option Nat := o.map (· + n)

def safeDiv (a b : Nat) : Except String Nat :=
  if b == 0 then .error "division by zero" else .ok (a / b)

def doubleAll : List Nat → List Nat
  | [] => []
  | x :: xs => (x + x) :: doubleAll xs

def appendName (names : Array String) (name : String) : Array String := names.push name
def swap (p : Nat × String) : String × Nat := (p.2, p.1)

/-! Values at the boundary's edges: containers of units (no bytes per element on the wire) and
text that starts with U+FEFF. -/

def discardElems : List Nat → List Unit
  | [] => []
  | _ :: xs => () :: discardElems xs

def pushUnit (xs : Array Unit) : Array Unit := xs.push ()
def firstUnit (xs : List Unit) : Option Unit := xs.head?
def echo (s : String) : String := s

/-! A structure with scalar fields, a recursive inductive, a generic structure. -/

structure Point where
  x : Float
  y : Float
  tag : String

def translate (p : Point) (dx : Float) : Point := { p with x := p.x + dx }

inductive Tree where
  | leaf
  | node (left : Tree) (value : Nat) (right : Tree)

def mirror : Tree → Tree
  | .leaf => .leaf
  | .node l v r => .node (mirror r) v (mirror l)

structure Box (α : Type) where
  value : α
  count : Nat

def rebox {α : Type} (x : α) (b : Box α) : Box α := ⟨x, b.count + 1⟩

/-! An opaque type: its proof field keeps it from being plain data, so hosts hold handles. -/

structure Counter where
  value : Nat
  step : Nat
  positive : step > 0

def counterNew (start : Nat) : Counter := ⟨start, 1, Nat.one_pos⟩
def counterBump (c : Counter) : Counter := { c with value := c.value + c.step }
def counterValue (c : Counter) : Nat := c.value

/-! Another package's opaque type: a Thunk is held by handle, as the program's own Counter. -/

def delay (n : Nat) : Thunk Nat := Thunk.pure n
def force (t : Thunk Nat) : Nat := t.get

/-! A second instance of that type: its handles are told apart from `Thunk Nat`'s by their Lean
type, though both are one declaration to the host. -/

def delayText (s : String) : Thunk String := Thunk.pure s
def forceText (t : Thunk String) : String := t.get

/-! Function values, both ways. -/

def applyTwice (f : Nat → Nat) (x : Nat) : Nat := f (f x)
def adder (n : Nat) : Nat → Nat := fun x => x + n

/-! A facility of two operations that the host implements, and IO exports over it. -/

@[vorpa_facility "conformance.store"]
def Store.store : Type := Unit

@[extern "conformance_store_get", vorpa_operation Store.store]
opaque Store.get (key : @& String) : IO (Option Nat)

@[extern "conformance_store_put", vorpa_operation Store.store]
opaque Store.put (key : @& String) (value : Nat) : IO Unit

def remember (key : String) (value : Nat) : IO (Option Nat) := do
  let old ← Store.get key
  Store.put key value
  return old

def recall (key : String) : IO Nat := do
  match ← Store.get key with
  | some v => return v
  | none => throw (IO.userError ("nothing stored under " ++ key))

def predecessor (n : Nat) : EIO String Nat :=
  if n == 0 then throw "zero has no predecessor" else pure (n - 1)

/-! An async facility: operations the program asks the host to perform. -/

inductive Ask.Op where
  | double (n : Nat)
  | shout (text : String)

instance : Vorpa.Async.Interface Ask.Op where
  Ret
    | .double _ => Nat
    | .shout _ => String

@[vorpa_facility "conformance.ask"]
def Ask.ask : Vorpa.Async.Interface Ask.Op := inferInstance

def askTwice (n : Nat) (s : String) : Vorpa.Async Ask.Op (String × Nat) := do
  let a ← Vorpa.Async.perform (Ask.Op.double n)
  let b ← Vorpa.Async.perform (Ask.Op.shout s)
  return (b, a + 1)

end Conformance
