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

/-- Lean from v4.36 numbers join points apart from variables, so its IR holds `block_1`
beside `x_1`. -/
def largerPlusOne (a b : UInt64) : UInt64 := (if a < b then b else a) + 1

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

/-! An enumeration past the 244 tags of an object constructor: Lean represents it as `UInt16`. -/

inductive Big where
  | c0 | c1 | c2 | c3 | c4 | c5 | c6 | c7 | c8 | c9
  | c10 | c11 | c12 | c13 | c14 | c15 | c16 | c17 | c18 | c19
  | c20 | c21 | c22 | c23 | c24 | c25 | c26 | c27 | c28 | c29
  | c30 | c31 | c32 | c33 | c34 | c35 | c36 | c37 | c38 | c39
  | c40 | c41 | c42 | c43 | c44 | c45 | c46 | c47 | c48 | c49
  | c50 | c51 | c52 | c53 | c54 | c55 | c56 | c57 | c58 | c59
  | c60 | c61 | c62 | c63 | c64 | c65 | c66 | c67 | c68 | c69
  | c70 | c71 | c72 | c73 | c74 | c75 | c76 | c77 | c78 | c79
  | c80 | c81 | c82 | c83 | c84 | c85 | c86 | c87 | c88 | c89
  | c90 | c91 | c92 | c93 | c94 | c95 | c96 | c97 | c98 | c99
  | c100 | c101 | c102 | c103 | c104 | c105 | c106 | c107 | c108 | c109
  | c110 | c111 | c112 | c113 | c114 | c115 | c116 | c117 | c118 | c119
  | c120 | c121 | c122 | c123 | c124 | c125 | c126 | c127 | c128 | c129
  | c130 | c131 | c132 | c133 | c134 | c135 | c136 | c137 | c138 | c139
  | c140 | c141 | c142 | c143 | c144 | c145 | c146 | c147 | c148 | c149
  | c150 | c151 | c152 | c153 | c154 | c155 | c156 | c157 | c158 | c159
  | c160 | c161 | c162 | c163 | c164 | c165 | c166 | c167 | c168 | c169
  | c170 | c171 | c172 | c173 | c174 | c175 | c176 | c177 | c178 | c179
  | c180 | c181 | c182 | c183 | c184 | c185 | c186 | c187 | c188 | c189
  | c190 | c191 | c192 | c193 | c194 | c195 | c196 | c197 | c198 | c199
  | c200 | c201 | c202 | c203 | c204 | c205 | c206 | c207 | c208 | c209
  | c210 | c211 | c212 | c213 | c214 | c215 | c216 | c217 | c218 | c219
  | c220 | c221 | c222 | c223 | c224 | c225 | c226 | c227 | c228 | c229
  | c230 | c231 | c232 | c233 | c234 | c235 | c236 | c237 | c238 | c239
  | c240 | c241 | c242 | c243 | c244 | c245 | c246 | c247 | c248 | c249
  | c250 | c251 | c252 | c253 | c254 | c255 | c256 | c257 | c258 | c259
  | c260 | c261 | c262 | c263 | c264 | c265 | c266 | c267 | c268 | c269
  | c270 | c271 | c272 | c273 | c274 | c275 | c276 | c277 | c278 | c279
  | c280 | c281 | c282 | c283 | c284 | c285 | c286 | c287 | c288 | c289
  | c290 | c291 | c292 | c293 | c294 | c295 | c296 | c297 | c298 | c299

def bigEcho (b : Big) : Big := b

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

/-! Characters inside objects: a `List Char` and an `Option Char` hold each character as a
boxed `UInt32`, which a 32-bit word keeps in a box of its own. -/

def charString (c : Char) : String := String.ofList [c]
def ofChars (cs : List Char) : String := String.ofList cs
def chars (s : String) : List Char := s.toList
def charAt (s : String) (i : Nat) : Option Char := s.get? ⟨i⟩

/-! Floats and their bits: Lean's model of a float has one NaN, so `toBits` shows no payload. -/

def floatOfBits (b : UInt64) : Float := Float.ofBits b
def floatToBits (x : Float) : UInt64 := x.toBits
def floatRoundTrip (b : UInt64) : UInt64 := (Float.ofBits b).toBits
def float32OfBits (b : UInt32) : Float32 := Float32.ofBits b
def float32ToBits (x : Float32) : UInt32 := x.toBits
def float32RoundTrip (b : UInt32) : UInt32 := (Float32.ofBits b).toBits

end Conformance
