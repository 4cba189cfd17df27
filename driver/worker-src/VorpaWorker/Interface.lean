import Lean
import VorpaWorker.Cbor
import VorpaWorker.BridgeIR
import VorpaWorker.Compat

/-!
How generated code exposes exported declarations: the host-facing shape of each Lean type (its
facade type), the signature that lines a declaration's binders up with its compiled
parameters, and every inductive type the facades use, with Lean's runtime layout. A type that
cannot be exposed soundly as plain data becomes an opaque value, never an error.
-/

namespace VorpaWorker.Interface

open Lean Meta VorpaWorker.Cbor

/-- A facade type. -/
inductive FType where
  | builtin (name : String)
  | option (type : FType)
  | list (type : FType)
  | array (type : FType)
  | io (type : FType)
  | baseIO (type : FType)
  | prod (first : FType) (second : FType)
  | except (error : FType) (value : FType)
  | eio (error : FType) (value : FType)
  | function (params : Array FType) (result : FType)
  | param (index : Nat)
  | «inductive» (name : Name) (args : Array FType)
  | «opaque» (head : Option Name) (leanType : String)
  | async (op : Name) (rets : Array FType) (result : FType)
  deriving Inhabited

partial def FType.toCbor : FType → Value
  | .builtin name => unitVariant name
  | .option t => .map #[("option", t.toCbor)]
  | .list t => .map #[("list", t.toCbor)]
  | .array t => .map #[("array", t.toCbor)]
  | .io t => .map #[("io", t.toCbor)]
  | .baseIO t => .map #[("base_io", t.toCbor)]
  | .prod a b => .map #[("prod", arr #[a.toCbor, b.toCbor])]
  | .except e a => variant "except" [("error", e.toCbor), ("value", a.toCbor)]
  | .eio e a => variant "eio" [("error", e.toCbor), ("value", a.toCbor)]
  | .function ps r => variant "function" [("params", arr (ps.map (·.toCbor))), ("result", r.toCbor)]
  | .param i => .map #[("param", nat i)]
  | .«inductive» n args =>
    variant "inductive" [("name", BridgeIR.name n), ("args", arr (args.map (·.toCbor)))]
  | .«opaque» head t => variant "opaque" [("head", opt (head.map BridgeIR.name)), ("lean_type", str t)]
  | .async op rets r =>
    variant "async" [("op", BridgeIR.name op), ("rets", arr (rets.map (·.toCbor))), ("result", r.toCbor)]

/-- One parameter of a facade signature: a runtime argument the caller supplies, or one the
compiler erased (a type, a proof, the `IO` world token). -/
inductive FParam where
  | value (name : String) (type : FType)
  | erased

def FParam.toCbor : FParam → Value
  | .value name type => variant "value" [("name", str name), ("ty", type.toCbor)]
  | .erased => unitVariant "erased"

structure Signature where
  typeParams : Array String
  /-- One per compiled parameter. -/
  params : Array FParam
  result : FType
  leanType : String

/-- The inductive types queued for description, in discovery order, each once. -/
structure State where
  pending : Array Name := #[]
  seen : Std.HashSet Name := {}
  opaqueTypes : Std.HashSet Name := {}

abbrev FacadeM := StateT State MetaM

def builtinName? : Name → Option String
  | `Nat => some "nat"
  | `Int => some "int"
  | `Bool => some "bool"
  | `UInt8 => some "uint8"
  | `UInt16 => some "uint16"
  | `UInt32 => some "uint32"
  | `UInt64 => some "uint64"
  | `USize => some "usize"
  | `Int8 => some "int8"
  | `Int16 => some "int16"
  | `Int32 => some "int32"
  | `Int64 => some "int64"
  | `ISize => some "isize"
  | `Float => some "float"
  | `Float32 => some "float32"
  | `Char => some "char"
  | `String => some "string"
  | `Unit => some "unit"
  | `PUnit => some "unit"
  | `ByteArray => some "byte_array"
  | `FloatArray => some "float_array"
  | _ => none

def pretty (e : Expr) : MetaM String := do
  return toString (← ppExpr e)

private def ofExcept {α : Type} (x : Except String α) : MetaM α :=
  match x with
  | .ok a => pure a
  | .error e => throwError e

/-- Values of the type carry nothing at run time: a proposition, or types. -/
def isErasedType (t : Expr) : MetaM Bool := do
  return (← isProp t) || (← isTypeFormerType t)

/-- A sort other than `Prop`. -/
private def isTypeSort (t : Expr) : MetaM Bool := do
  let t ← whnfD t
  return t.isSort && !t.isProp

/-- No indices, and every parameter is a type. -/
def hasOnlyTypeParams (info : InductiveVal) : MetaM Bool := do
  if info.numIndices != 0 then return false
  forallBoundedTelescope info.type (some info.numParams) fun params _ => do
    for p in params do
      unless (← isTypeSort (← inferType p)) do return false
    return true

/-- An inductive type whose values a host can build and take apart field by field. -/
def isFirstOrderInductive (n : Name) : MetaM Bool := do
  let some (.inductInfo info) := (← getEnv).find? n | return false
  if info.isUnsafe then return false
  unless (← hasOnlyTypeParams info) do return false
  for ctor in info.ctors do
    let layout ← Compat.ctorLayout ctor
    if layout.fields.any (·.isErasedOrVoid) then return false
  return true

private def enqueue (n : Name) (isOpaque : Bool) : FacadeM Unit :=
  modify fun s =>
    if s.seen.contains n then s
    else {
      pending := s.pending.push n
      seen := s.seen.insert n
      opaqueTypes := if isOpaque then s.opaqueTypes.insert n else s.opaqueTypes }

private def isEffect (type : Expr) : Bool :=
  match type.getAppFn.constName? with
  | some n => n == `IO || n == `EIO || n == `BaseIO
  | none => false

mutual

/-- The facade type of a type. `fuel` bounds the definitions unfolded in a row along any path;
`programs` holds the operation types of the async programs being described on the current
path: a program over one of them is opaque, so that a program answered by its own type stays
finite. -/
partial def facade (tparams : Array Expr) (type : Expr) (fuel : Nat := 64)
    (programs : List Name := []) : FacadeM FType := do
  let type := (← instantiateMVars type).headBeta.consumeMData
  if let some i := tparams.findIdx? (· == type) then return .param i
  let args := type.getAppArgs
  if let .const n _ := type.getAppFn then
    if let some b := builtinName? n then
      if args.isEmpty || n == `PUnit then return .builtin b
    let nested (t : Expr) : FacadeM FType := facade tparams t fuel programs
    match n, args.size with
    | `Decidable, 1 => return .builtin "bool"
    | `Option, 1 => return .option (← nested args[0]!)
    | `List, 1 => return .list (← nested args[0]!)
    | `Array, 1 => return .array (← nested args[0]!)
    | `IO, 1 => return .io (← nested args[0]!)
    | `BaseIO, 1 => return .baseIO (← nested args[0]!)
    | `Prod, 2 =>
      let a ← nested args[0]!
      return .prod a (← nested args[1]!)
    | `Except, 2 =>
      let e ← nested args[0]!
      return .except e (← nested args[1]!)
    | `EIO, 2 =>
      let e ← nested args[0]!
      return .eio e (← nested args[1]!)
    | `Vorpa.Async.Program, 3 =>
      if (args[0]!.consumeMData.constName?).any programs.contains then
        return .«opaque» (some n) (← pretty type)
      return ← asyncProgram tparams args[0]! args[1]! args[2]! fuel programs
    | _, _ => pure ()
    if let some (.inductInfo info) := (← getEnv).find? n then
      if args.size == info.numParams then
        if (← isFirstOrderInductive n) then
          let fs ← args.mapM nested
          enqueue n false
          return .«inductive» n fs
        if (← hasOnlyTypeParams info) then
          enqueue n true
      return .«opaque» (some n) (← pretty type)
    if fuel > 0 then
      if let some unfolded := (← unfoldDefinition? type) then
        return ← facade tparams unfolded (fuel - 1) programs
    return .«opaque» (some n) (← pretty type)
  if type.isForall then
    return ← forallTelescope type fun xs result => do
      if isEffect result then return .«opaque» none (← pretty type)
      let mut params : Array FType := #[]
      for x in xs do
        let t ← inferType x
        if (← isErasedType t) then continue
        if result.containsFVar x.fvarId! then return .«opaque» none (← pretty type)
        params := params.push (← facade tparams t fuel programs)
      return .function params (← facade tparams result fuel programs)
  return .«opaque» none (← pretty type)

/-- `Vorpa.Async.Program op inst a`: the answer to each operation, in constructor order, then
the operation type is queued, then the result. -/
partial def asyncProgram (tparams : Array Expr) (op inst a : Expr) (fuel : Nat)
    (programs : List Name) : FacadeM FType := do
  let .const opName [] := op.consumeMData
    | throwError "an async program's operations must be an inductive type without parameters, not {op}"
  let programs := opName :: programs
  let some (.inductInfo info) := (← getEnv).find? opName
    | throwError "the operations of an async program, {opName}, are not an inductive type"
  unless info.numParams == 0 && info.numIndices == 0 && (← isFirstOrderInductive opName) do
    throwError (m!"the operations of an async program, {opName}, must be an inductive type " ++
      m!"without parameters or indices whose fields a host can supply")
  let mut rets : Array FType := #[]
  for ctor in info.ctors do
    let ctorType := (← getConstInfo ctor).type
    let answer ← forallTelescope ctorType fun xs _ => do
      let r ← whnfD (mkAppN (.const `Vorpa.Async.Interface.Ret []) #[op, inst, mkAppN (.const ctor []) xs])
      if xs.any (fun x => r.containsFVar x.fvarId!) then
        throwError "what the operation {ctor} is answered with, {r}, depends on its arguments"
      if r.isAppOf `Vorpa.Async.Interface.Ret then
        throwError "what the operation {ctor} is answered with does not reduce to a type: {r}"
      facade tparams r fuel programs
    rets := rets.push answer
  enqueue opName false
  return .async opName rets (← facade tparams a fuel programs)

end

/-- A constructor field's layout as a Bridge IR field kind. -/
def fieldKind : Compat.FieldLayout → Except String Value
  | .object i => .ok (.map #[("object", nat i)])
  | .usize i => .ok (.map #[("usize", nat i)])
  | .scalar size offset ty => do
    return variant "scalar" [("size", nat size), ("offset", nat offset), ("ty", ← BridgeIR.irType ty)]
  | .erased => .ok (unitVariant "erased")
  | .void => .ok (unitVariant "void")

/-- The type declaration of an inductive type, with the layout of each constructor. -/
def describeInductive (n : Name) : FacadeM Value := do
  let some (.inductInfo info) := (← getEnv).find? n | throwError "'{n}' is not an inductive type"
  let repr ← ofExcept (BridgeIR.irType (← Compat.impureIRType n))
  let trivial ← Compat.trivialStructure? n
  let isStruct := isStructure (← getEnv) n
  forallBoundedTelescope info.type (some info.numParams) fun params _ => do
    let mut paramNames : Array Value := #[]
    for p in params do
      paramNames := paramNames.push (str (toString (← p.fvarId!.getUserName)))
    let mut ctors : Array Value := #[]
    for ctor in info.ctors do
      let layout ← Compat.ctorLayout ctor
      let ctorType ← instantiateForall (← getConstInfo ctor).type params
      let fields ← forallTelescope ctorType fun xs _ => do
        let mut fields : Array Value := #[]
        for i in List.range xs.size do
          let x := xs[i]!
          let some field := layout.fields[i]? | throwError "layout of '{ctor}' has no field {i}"
          let xType ← inferType x
          -- A field without runtime value is recorded by its statement, never explored, so that
          -- propositions are not described as data.
          let type ← if field.isErasedOrVoid then do pure (FType.«opaque» none (← pretty xType))
            else facade params xType
          let fieldName := (← x.fvarId!.getUserName).eraseMacroScopes.toString
          fields := fields.push (obj [("name", str fieldName), ("ty", type.toCbor),
            ("kind", ← ofExcept (fieldKind field))])
        return fields
      ctors := ctors.push (obj [("name", BridgeIR.name ctor), ("tag", nat layout.cidx),
        ("size", nat layout.size), ("usize", nat layout.usize), ("ssize", nat layout.ssize),
        ("fields", arr fields)])
    let isOpaque := (← get).opaqueTypes.contains n
    return obj [("name", BridgeIR.name n), ("opaque", .bool isOpaque), ("params", arr paramNames),
      ("repr", repr),
      ("trivial", opt (trivial.map fun (ctor, field) =>
        obj [("ctor", BridgeIR.name ctor), ("field", nat field)])),
      ("structure", .bool isStruct), ("ctors", arr ctors)]

/-- Describes every queued type in queue order, and the types that describing them queues. -/
def describePending : FacadeM (Array Value) := do
  let mut out : Array Value := #[]
  let mut i := 0
  repeat
    let pending := (← get).pending
    let some n := pending[i]? | break
    out := out.push (← describeInductive n)
    i := i + 1
  return out

/-- Walks the declaration's type binder by binder, one per compiled parameter, unfolding the
type where the compiled arity exceeds its syntactic arity. -/
private partial def signatureFrom (decl : Name) (leanType : String) (irParams : Array IR.Param)
    (type : Expr) (i : Nat) (tvars : Array Expr) (tnames : Array String) (params : Array FParam) :
    FacadeM Signature := do
  let some p := irParams[i]?
    | return { typeParams := tnames, params, result := ← facade tvars type, leanType }
  match type.consumeMData with
  | .forallE binder domain body bi =>
    withLocalDecl binder bi domain fun x => do
      let paramName := binder.eraseMacroScopes.toString
      let param ← if Compat.isErasedOrVoid p.ty then pure FParam.erased
        else do pure (FParam.value paramName (← facade tvars domain))
      let (tvars, tnames) ← if (← isTypeSort domain) then pure (tvars.push x, tnames.push paramName)
        else pure (tvars, tnames)
      signatureFrom decl leanType irParams (body.instantiate1 x) (i + 1) tvars tnames (params.push param)
  | type =>
    if isEffect type && i + 1 == irParams.size && Compat.isErasedOrVoid p.ty then
      return { typeParams := tnames, params := params.push .erased, result := ← facade tvars type, leanType }
    if let some unfolded := (← unfoldDefinition? type) then
      return ← signatureFrom decl leanType irParams unfolded i tvars tnames params
    let reduced ← whnfD type
    if reduced.isForall then
      return ← signatureFrom decl leanType irParams reduced i tvars tnames params
    throwError "the compiled arity of '{decl}' ({irParams.size}) exceeds the arity of its type {leanType}"

/-- The facade signature of a declaration with the parameters of its compiled form. -/
def signature (decl : Name) (irParams : Array IR.Param) : FacadeM Signature := do
  let type := (← getConstInfo decl).type
  signatureFrom decl (← pretty type) irParams type 0 #[] #[] #[]

def Signature.toCbor (s : Signature) : List (String × Value) :=
  [("type_params", arr (s.typeParams.map str)), ("params", arr (s.params.map (·.toCbor))),
    ("result", s.result.toCbor)]

/-- A construction Lean generates for an inductive type. -/
def isGeneratedConstruction (env : Environment) (n : Name) : Bool :=
  match n with
  | .str p s =>
    let isInductive := match env.find? p with
      | some (.inductInfo _) => true
      | _ => false
    (s == "elim" && env.isConstructor p) ||
      (isInductive && ["ctorElim", "ctorElimType", "ctorIdx", "toCtorIdx", "noConfusion",
        "noConfusionType", "casesOn", "recOn", "rec", "below", "brecOn", "binductionOn", "ibelow",
        "sizeOf_spec"].contains s)
  | _ => false

/-- The proper prefixes of a name, nearest first. -/
private partial def parents (n : Name) : List Name :=
  match n.getPrefix with
  | .anonymous => []
  | p => p :: parents p

/-- Whether a constant receives a facade when its module is exported wholesale. -/
def isAutoExportCandidate (env : Environment) (n : Name) : Bool := Id.run do
  if n.isInternalDetail || isPrivateName n then return false
  -- The auxiliaries nested inside an instance, its methods, belong to the instance.
  if (parents n).any (Meta.isInstanceCore env) then return false
  if isGeneratedConstruction env n then return false
  if isAuxRecursor env n || isNoConfusion env n then return false
  if env.isProjectionFn n || env.isConstructor n then return false
  if Meta.isInstanceCore env n then return false
  if Meta.isMatcherCore env n then return false
  if Parser.isValidSyntaxNodeKind env n || Compat.isMarkedMeta env n then return false
  match env.find? n with
  | some (.defnInfo _) | some (.opaqueInfo _) => return true
  | _ => return false

/-- Checks that Lean lays `Vorpa.Async.Program` out as the runtime reads it: `done` with tag 0
and one object field, `call` with tag 1 and two (the operation and the continuation). -/
def checkProgramLayout : CoreM Unit := do
  let done ← Compat.ctorLayout `Vorpa.Async.Program.done
  let call ← Compat.ctorLayout `Vorpa.Async.Program.call
  unless done.cidx == 0 && done.fields == #[.object 0] && call.cidx == 1 &&
      call.fields == #[.object 0, .object 1] do
    throwError "Lean represents `Vorpa.Async.Program` in a layout this adapter does not read"

end VorpaWorker.Interface
