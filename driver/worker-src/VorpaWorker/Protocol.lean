import VorpaWorker.Cbor

/-!
Frames (a 17-byte header, then one CBOR item) and the request that the tool sends.
-/

namespace VorpaWorker.Protocol

open VorpaWorker.Cbor

def version : Nat := 4
def requestKind : UInt8 := 1
def responseKind : UInt8 := 2
def magic : ByteArray := "VRPF".toUTF8
def headerSize : Nat := 17

/-- The unsigned integer of `count` bytes at `start`, least significant first. -/
private def readLE (data : ByteArray) (start count : Nat) : Nat :=
  (List.range count).foldr (fun i acc => acc * 256 + (data.get! (start + i)).toNat) 0

/-- Appends the `count` low-order bytes of `n`, least significant first. -/
private def pushLE (out : ByteArray) (n count : Nat) : ByteArray := Id.run do
  let mut out := out
  for i in List.range count do
    out := out.push ((n >>> (8 * i)) % 256).toUInt8
  return out

/-- Checks a frame of the expected kind and decodes its payload. -/
def decodeFrame (expectedKind : UInt8) (data : ByteArray) : Except String Value := do
  if data.size < headerSize then throw "truncated frame header"
  if (data.extract 0 4).data != magic.data then throw "invalid frame magic"
  let kind := data.get! 4
  if kind != expectedKind then throw s!"unexpected frame kind {kind}"
  let frameVersion := readLE data 5 4
  if frameVersion != version then
    throw s!"frame uses protocol version {frameVersion}; this worker implements {version}"
  let length := readLE data 9 8
  let carried := data.size - headerSize
  if length != carried then
    throw s!"frame declares {length} payload bytes but contains {carried}"
  decode (data.extract headerSize data.size)

/-- The complete frame of a payload. -/
def encodeFrame (kind : UInt8) (payload : Value) : Except String ByteArray := do
  let body ← encode payload
  let header := pushLE (pushLE (magic.push kind) version 4) body.size 8
  return header ++ body

/-- Writes the file under a `.partial` name first and renames it into place, so that no
reader sees it half written. -/
def writeAtomically (path : System.FilePath) (bytes : ByteArray) : IO Unit := do
  let partialPath := path.addExtension "partial"
  IO.FS.writeBinFile partialPath bytes
  IO.FS.rename partialPath path

/-! ## The request -/

inductive Roots where
  | defaultTargets
  | modules (names : Array String)

structure ExportPolicy where
  declarations : Array String
  modules : Array String
  roots : Bool

inductive Endian where
  | little
  | big
  deriving BEq

structure Target where
  triple : String
  pointerWidth : Nat
  endian : Endian

structure CompilerOption where
  name : String
  value : String

structure Request where
  bridgeVersion : String
  projectRoot : System.FilePath
  roots : Roots
  exports : ExportPolicy
  hostTriple : String
  target : Target
  compilerOptions : Array CompilerOption
  hermetic : Bool
  maxErrors : Nat
  runtimeExports : Array String
  assuranceModules : Array String

private def strings (v : Value) : Except String (Array String) := do
  (← v.asArray).mapM (·.asString)

private def decodeRoots (v : Value) : Except String Roots :=
  match v with
  | .text "default_targets" => .ok .defaultTargets
  | .map #[("modules", names)] => do
    let names ← strings names
    if names.isEmpty then throw "an explicit list of root modules must not be empty"
    return .modules names
  | _ => .error "roots must be \"default_targets\" or {\"modules\": [...]}"

private def decodeCompilerOption (v : Value) : Except String CompilerOption := do
  v.checkFields ["name", "value"]
  let name ← (← v.field "name").asString
  let value ← (← v.field "value").asString
  return { name, value }

/-- Decodes and checks the request payload; the checks run in a fixed order, and the first
that fails gives the error. -/
def decodeRequest (v : Value) : Except String Request := do
  v.checkFields ["protocol_version", "bridge_version", "project_root", "roots", "export_policy",
    "host_triple", "target", "compiler_options", "hermetic", "diagnostics", "runtime_exports",
    "assurance_modules"]
  let protocolVersion ← (← v.field "protocol_version").asNat
  if protocolVersion != version then
    throw s!"request uses protocol version {protocolVersion}; this worker implements {version}"
  let policy ← v.field "export_policy"
  policy.checkFields ["declarations", "modules", "roots"]
  let roots ← decodeRoots (← v.field "roots")
  let target ← v.field "target"
  target.checkFields ["triple", "pointer_width", "endian"]
  let endian ← match ← (← target.field "endian").asString with
    | "little" => pure Endian.little
    | "big" => pure Endian.big
    | e => throw s!"unknown target endianness '{e}'"
  let pointerWidth ← (← target.field "pointer_width").asNat
  unless pointerWidth == 32 || pointerWidth == 64 do
    throw s!"unsupported target pointer width {pointerWidth}"
  let compilerOptions ← (← (← v.field "compiler_options").asArray).mapM decodeCompilerOption
  let diagnostics ← v.field "diagnostics"
  diagnostics.checkFields ["max_errors"]
  let projectRoot := System.FilePath.mk (← (← v.field "project_root").asString)
  unless projectRoot.isAbsolute do throw "project_root must be an absolute path"
  let bridgeVersion ← (← v.field "bridge_version").asString
  let declarations ← strings (← policy.field "declarations")
  let modules ← strings (← policy.field "modules")
  let exportRoots ← (← policy.field "roots").asBool
  let hostTriple ← (← v.field "host_triple").asString
  let triple ← (← target.field "triple").asString
  let hermetic ← (← v.field "hermetic").asBool
  let maxErrors ← (← diagnostics.field "max_errors").asNat
  let runtimeExports ← strings (← v.field "runtime_exports")
  let assuranceModules ← strings (← v.field "assurance_modules")
  return {
    bridgeVersion, projectRoot, roots
    exports := { declarations, modules, roots := exportRoots }
    hostTriple
    target := { triple, pointerWidth, endian }
    compilerOptions, hermetic, maxErrors, runtimeExports, assuranceModules }

end VorpaWorker.Protocol
