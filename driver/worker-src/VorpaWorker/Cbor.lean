/-!
The worker's CBOR: the core deterministic encoding (shortest heads, definite lengths, map keys
in the bytewise order of their encodings) for the response, and a strict decoder for the
request that refuses every form the encoder never writes.
-/

namespace VorpaWorker.Cbor

/-- A CBOR data item of the protocol: no floats, tags, undefined or indefinite lengths. -/
inductive Value where
  | uint (n : Nat)
  | nint (n : Nat)
  | bytes (b : ByteArray)
  | text (s : String)
  | array (xs : Array Value)
  | map (entries : Array (String × Value))
  | bool (b : Bool)
  | null
  deriving Inhabited

/-- Every argument (a number, or a length) must be below this. -/
def maxArgument : Nat := 2 ^ 64

/-! ## Encoding -/

/-- Appends the low `count` bytes of `arg`, most significant first. -/
private def pushBE (out : ByteArray) (arg count : Nat) : ByteArray := Id.run do
  let mut out := out
  for i in List.range count do
    out := out.push ((arg >>> (8 * (count - 1 - i))) % 256).toUInt8
  return out

/-- Appends the head of an item of major type `major` with its argument in the shortest form. -/
def encodeHead (out : ByteArray) (major : Nat) (arg : Nat) : Except String ByteArray :=
  let initial (info : Nat) : UInt8 := (major * 32 + info).toUInt8
  if arg < 24 then
    .ok (out.push (initial arg))
  else if arg < 2 ^ 8 then
    .ok (pushBE (out.push (initial 24)) arg 1)
  else if arg < 2 ^ 16 then
    .ok (pushBE (out.push (initial 25)) arg 2)
  else if arg < 2 ^ 32 then
    .ok (pushBE (out.push (initial 26)) arg 4)
  else if arg < maxArgument then
    .ok (pushBE (out.push (initial 27)) arg 8)
  else
    .error s!"CBOR argument {arg} does not fit in 64 bits"

/-- Bytewise order; a prefix sorts before the longer array. -/
def bytesLt (a b : ByteArray) : Bool := Id.run do
  for i in List.range (min a.size b.size) do
    let x := a.get! i
    let y := b.get! i
    if x != y then return x < y
  return a.size < b.size

/-- Appends the encoding of a value; a map's entries go in the order of their encoded keys. -/
partial def encodeInto (out : ByteArray) : Value → Except String ByteArray
  | .uint n => encodeHead out 0 n
  | .nint n => encodeHead out 1 n
  | .bytes b => do
    let out ← encodeHead out 2 b.size
    return out ++ b
  | .text s => do
    let utf8 := s.toUTF8
    let out ← encodeHead out 3 utf8.size
    return out ++ utf8
  | .array xs => do
    let mut out ← encodeHead out 4 xs.size
    for x in xs do
      out ← encodeInto out x
    return out
  | .map entries => do
    let mut encoded : Array (ByteArray × ByteArray) := #[]
    for (key, value) in entries do
      let k ← encodeInto ByteArray.empty (.text key)
      let v ← encodeInto ByteArray.empty value
      encoded := encoded.push (k, v)
    let sorted := encoded.qsort (fun a b => bytesLt a.1 b.1)
    for i in List.range sorted.size do
      if i + 1 < sorted.size && sorted[i]!.1.data == sorted[i + 1]!.1.data then
        throw "CBOR map contains a duplicate key"
    let mut out ← encodeHead out 5 sorted.size
    for (k, v) in sorted do
      out := out ++ k ++ v
    return out
  | .bool false => .ok (out.push 0xf4)
  | .bool true => .ok (out.push 0xf5)
  | .null => .ok (out.push 0xf6)

/-- The encoding of one value. -/
def encode (v : Value) : Except String ByteArray :=
  encodeInto ByteArray.empty v

/-! ## Decoding -/

structure Decoder where
  data : ByteArray
  pos : Nat := 0

abbrev DecodeM := StateT Decoder (Except String)

private def readBytes (count : Nat) : DecodeM ByteArray := do
  let d ← get
  if d.pos + count > d.data.size then throw "truncated CBOR input"
  set { d with pos := d.pos + count }
  return d.data.extract d.pos (d.pos + count)

private def readByte : DecodeM Nat := do
  let b ← readBytes 1
  return (b.get! 0).toNat

/-- The argument that follows an initial byte with this additional information. -/
private def readArgument (info : Nat) : DecodeM Nat := do
  if info < 24 then return info
  let (count, least) ← match info with
    | 24 => pure (1, 24)
    | 25 => pure (2, 2 ^ 8)
    | 26 => pure (4, 2 ^ 16)
    | 27 => pure (8, 2 ^ 32)
    | _ => throw s!"unsupported CBOR additional information {info}"
  let bytes ← readBytes count
  let arg := bytes.toList.foldl (fun acc b => acc * 256 + b.toNat) 0
  if arg < least then throw "non-canonical CBOR argument encoding"
  return arg

/-- Reads one data item, allowing `depth` levels of nesting including its own. Nothing is
reserved from a declared length: a count beyond the input ends in "truncated CBOR input". -/
partial def decodeValue (depth : Nat) : DecodeM Value := do
  if depth == 0 then throw "CBOR nesting exceeds the permitted depth"
  let initial ← readByte
  let major := initial / 32
  let info := initial % 32
  if major == 6 then throw s!"unsupported CBOR major type {major}"
  if major == 7 then
    match info with
    | 20 => return .bool false
    | 21 => return .bool true
    | 22 => return .null
    | _ => throw s!"unsupported CBOR simple value {info}"
  let arg ← readArgument info
  match major with
  | 0 => return .uint arg
  | 1 => return .nint arg
  | 2 => return .bytes (← readBytes arg)
  | 3 =>
    match String.fromUTF8? (← readBytes arg) with
    | some s => return .text s
    | none => throw "CBOR text string is not valid UTF-8"
  | 4 =>
    let mut xs : Array Value := #[]
    let mut remaining := arg
    while remaining > 0 do
      xs := xs.push (← decodeValue (depth - 1))
      remaining := remaining - 1
    return .array xs
  | _ =>
    let mut entries : Array (String × Value) := #[]
    let mut remaining := arg
    while remaining > 0 do
      let key ← decodeValue (depth - 1)
      let .text k := key | throw "CBOR map key is not a text string"
      if entries.any (·.1 == k) then throw s!"CBOR map contains duplicate key '{k}'"
      let value ← decodeValue (depth - 1)
      entries := entries.push (k, value)
      remaining := remaining - 1
    return .map entries

/-- The one value that the whole of `data` encodes. -/
def decode (data : ByteArray) : Except String Value := do
  let (v, d) ← (decodeValue 256).run { data }
  if d.pos != data.size then throw "trailing bytes after CBOR value"
  return v

/-! ## Construction, in the shapes the tool's readers expect -/

/-- A record: the map of its fields. -/
def obj (fields : List (String × Value)) : Value :=
  .map fields.toArray

/-- A record variant: the map of one entry, from its name to the record of its fields. -/
def variant (name : String) (fields : List (String × Value)) : Value :=
  .map #[(name, obj fields)]

/-- A unit variant: the text of its name. -/
def unitVariant (name : String) : Value :=
  .text name

def nat (n : Nat) : Value :=
  .uint n

def str (s : String) : Value :=
  .text s

def arr (xs : Array Value) : Value :=
  .array xs

/-- An optional member: its value, or null; the caller always writes the key. -/
def opt : Option Value → Value
  | some v => v
  | none => .null

/-! ## Access, for the request -/

def Value.field? (v : Value) (key : String) : Option Value :=
  match v with
  | .map entries => (entries.find? (·.1 == key)).map (·.2)
  | _ => none

def Value.field (v : Value) (key : String) : Except String Value :=
  match v.field? key with
  | some x => .ok x
  | none => .error s!"missing field '{key}'"

def Value.asNat : Value → Except String Nat
  | .uint n => .ok n
  | _ => .error "expected an unsigned integer"

def Value.asString : Value → Except String String
  | .text s => .ok s
  | _ => .error "expected a text string"

def Value.asBool : Value → Except String Bool
  | .bool b => .ok b
  | _ => .error "expected a boolean"

def Value.asArray : Value → Except String (Array Value)
  | .array xs => .ok xs
  | _ => .error "expected an array"

/-- Succeeds when every key of the map is allowed; missing keys are `field`'s to find. -/
def Value.checkFields (v : Value) (allowed : List String) : Except String Unit :=
  match v with
  | .map entries => do
    for (k, _) in entries do
      unless allowed.contains k do throw s!"unknown field '{k}'"
  | _ => .error "expected a map"

end VorpaWorker.Cbor
