import Lean
import VorpaWorker.Cbor
import VorpaWorker.BridgeIR
import VorpaWorker.Compat

/-!
Assurance records: the records that vorpa's Lean library writes beside the declarations it
marks, read in the one canonical form the attributes write, tested against the environment,
and written with the canonical text of what each record means. Problems are violations, not
failures; only an environment that cannot be read ends the run.

The worker is not compiled against the library: it knows its structures, predicates and
classes by their Lean names only.
-/

namespace VorpaWorker.Assurance

open Lean Meta VorpaWorker.Cbor
open VorpaWorker.BridgeIR (nameString sortNames names)

/-- The record format this worker reads. -/
def supportedSchema : Nat := 1

inductive ViolationKind where
  | malformedRecord
  | danglingReference
  | invalidClaim
  | notInStatement
  | duplicateId
  | facilityMismatch
  | asyncInterface
  | libraryVersion
  | metadataOnlyDependency

def ViolationKind.text : ViolationKind → String
  | .malformedRecord => "malformed_record"
  | .danglingReference => "dangling_reference"
  | .invalidClaim => "invalid_claim"
  | .notInStatement => "not_in_statement"
  | .duplicateId => "duplicate_id"
  | .facilityMismatch => "facility_mismatch"
  | .asyncInterface => "async_interface"
  | .libraryVersion => "library_version"
  | .metadataOnlyDependency => "metadata_only_dependency"

structure Violation where
  kind : ViolationKind
  declaration : Option Name
  message : String

def Violation.toCbor (v : Violation) : Value :=
  obj [("kind", unitVariant v.kind.text), ("declaration", opt (v.declaration.map BridgeIR.name)),
    ("message", str v.message)]

/-- The violation for an initialised declaration of a module the program does not link. -/
def metadataOnly (decl owner : Name) : Violation :=
  { kind := .metadataOnlyDependency, declaration := some decl
    message := s!"the program uses `{decl}`, which module {owner} computes when it is initialized; " ++
      "vorpa does not link that module (it is loaded only for its assurance records, or is " ++
      "compile-time only), so nothing would initialize it: import the module from the program's modules" }

/-! ## The library and its records -/

/-- Where vorpa's Lean library is in the environment. -/
structure Library where
  /-- The module that declares the record structures. -/
  module : Nat
  package : String
  schemaVersion : Nat
  /-- The library's compile-time-only modules (`Vorpa.Attr` and below), never linked. -/
  barriers : Array Nat

/-- The library, none when the program does not import it, or an error text. -/
def findLibrary (env : Environment) (packageOf : Nat → Option String) : Except String (Option Library) := do
  let some recordModule := Compat.moduleOf? env `Vorpa.Registry.Claim | return none
  let some package := packageOf recordModule
    | throw "vorpa's Lean library (`Vorpa.Registry`) is not in a package of the Lake workspace"
  let schemaVersion ← match env.find? `Vorpa.Registry.schemaVersion with
    | some (.defnInfo v) =>
      match v.value with
      | .lit (.natVal k) => pure k
      | _ => throw "`Vorpa.Registry.schemaVersion` is not a literal number"
    | _ => throw "vorpa's Lean library defines no `Vorpa.Registry.schemaVersion`"
  let moduleNames := Compat.moduleNames env
  let mut barriers : Array Nat := #[]
  for i in List.range moduleNames.size do
    if Name.isPrefixOf `Vorpa.Attr moduleNames[i]! && packageOf i == some package then
      barriers := barriers.push i
  return some { module := recordModule, package, schemaVersion, barriers }

structure SpecRec where
  decl : Name
  kind : String

structure ClaimRec where
  evidence : Name
  relation : String
  subjects : List Name
  specs : List Name

structure FacilityRec where
  decl : Name
  id : String
  /-- The operation type of an async facility. -/
  async : Option Name

structure OperationRec where
  decl : Name
  facility : Name

structure AssumptionRec where
  decl : Name
  facility : Name

structure RoleRec where
  decl : Name
  role : String

/-- A program's records, by the declaration each describes (a claim by its evidence). -/
structure Records where
  specs : Std.HashMap Name SpecRec := {}
  claims : Std.HashMap Name ClaimRec := {}
  facilities : Std.HashMap Name FacilityRec := {}
  operations : Std.HashMap Name OperationRec := {}
  assumptions : Std.HashMap Name AssumptionRec := {}
  roles : Std.HashMap Name RoleRec := {}
  /-- The reading problems, in reading order. -/
  violations : Array Violation := #[]

def Records.flag (r : Records) (kind : ViolationKind) (decl : Option Name) (message : String) : Records :=
  { r with violations := r.violations.push { kind, declaration := decl, message } }

/-- The kind word of a record structure, given exactly as a constant without universes. -/
def recordKind? : Expr → Option String
  | .const `Vorpa.Registry.Spec [] => some "spec"
  | .const `Vorpa.Registry.Claim [] => some "claim"
  | .const `Vorpa.Registry.Facility [] => some "facility"
  | .const `Vorpa.Registry.Operation [] => some "operation"
  | .const `Vorpa.Registry.Assumption [] => some "assumption"
  | .const `Vorpa.Registry.Role [] => some "role"
  | _ => none

def isNameType : Expr → Bool
  | .const `Lean.Name [] => true
  | _ => false

partial def decodeName : Expr → Option Name
  | .const `Lean.Name.anonymous [] => some .anonymous
  | .app (.app (.const `Lean.Name.str []) p) (.lit (.strVal s)) => do
    return .str (← decodeName p) s
  | .app (.app (.const `Lean.Name.num []) p) (.lit (.natVal k)) => do
    return .num (← decodeName p) k
  | _ => none

partial def decodeNames : Expr → Option (List Name)
  | .app (.const `List.nil [.zero]) t => if isNameType t then some [] else none
  | .app (.app (.app (.const `List.cons [.zero]) t) head) tail => do
    guard (isNameType t)
    return (← decodeName head) :: (← decodeNames tail)
  | _ => none

def decodeOptionName : Expr → Option (Option Name)
  | .app (.const `Option.none [.zero]) t => if isNameType t then some none else none
  | .app (.app (.const `Option.some [.zero]) t) n => do
    guard (isNameType t)
    return some (← decodeName n)
  | _ => none

def decodeString : Expr → Option String
  | .lit (.strVal s) => some s
  | _ => none

/-- The arguments of `mk`, a constant without universes applied to exactly `arity` of them. -/
def ctorArgs (mk : Name) (arity : Nat) (e : Expr) : Option (Array Expr) :=
  match e.getAppFn with
  | .const c [] => if c == mk && e.getAppNumArgs == arity then some e.getAppArgs else none
  | _ => none

private def recordConstructor : String → Name × Nat
  | "spec" => (`Vorpa.Registry.Spec.mk, 2)
  | "claim" => (`Vorpa.Registry.Claim.mk, 4)
  | "facility" => (`Vorpa.Registry.Facility.mk, 3)
  | "operation" => (`Vorpa.Registry.Operation.mk, 2)
  | "assumption" => (`Vorpa.Registry.Assumption.mk, 2)
  | _ => (`Vorpa.Registry.Role.mk, 2)

/-- Reads one record constant, or flags why it is not one the library writes. -/
def readRecord (r : Records) (n : Name) (kind : String) (ci : ConstantInfo) : Records := Id.run do
  let malformed (why : String) :=
    r.flag .malformedRecord (some n) s!"`{n}` is not a record vorpa's Lean library writes: {why}"
  let .defnInfo v := ci | return malformed "it is not a definition"
  unless ci.levelParams.isEmpty do return malformed "it has universe parameters"
  let suffix := s!"_vorpa_{kind}"
  let .str target last := n | return malformed s!"its name does not end in `{suffix}`"
  unless last == suffix do return malformed s!"its name does not end in `{suffix}`"
  let (mk, arity) := recordConstructor kind
  let some a := ctorArgs mk arity v.value | return malformed s!"its value is not a `{mk}` application"
  let notCanonical := malformed "its value is not in canonical form"
  let describes (decl : Name) : Option Records :=
    if decl == target then none
    else some (malformed s!"it describes `{decl}`, not `{target}`")
  match kind with
  | "spec" =>
    let (some decl, some specKind) := (decodeName a[0]!, decodeString a[1]!) | return notCanonical
    if let some bad := describes decl then return bad
    return { r with specs := r.specs.insert decl { decl, kind := specKind } }
  | "claim" =>
    let (some evidence, some relation, some subjects, some specs) :=
      (decodeName a[0]!, decodeString a[1]!, decodeNames a[2]!, decodeNames a[3]!) | return notCanonical
    if let some bad := describes evidence then return bad
    return { r with claims := r.claims.insert evidence { evidence, relation, subjects, specs } }
  | "facility" =>
    let (some decl, some id, some async) := (decodeName a[0]!, decodeString a[1]!, decodeOptionName a[2]!)
      | return notCanonical
    if let some bad := describes decl then return bad
    return { r with facilities := r.facilities.insert decl { decl, id, async } }
  | "operation" =>
    let (some decl, some facility) := (decodeName a[0]!, decodeName a[1]!) | return notCanonical
    if let some bad := describes decl then return bad
    return { r with operations := r.operations.insert decl { decl, facility } }
  | "assumption" =>
    let (some decl, some facility) := (decodeName a[0]!, decodeName a[1]!) | return notCanonical
    if let some bad := describes decl then return bad
    return { r with assumptions := r.assumptions.insert decl { decl, facility } }
  | _ =>
    let (some decl, some role) := (decodeName a[0]!, decodeString a[1]!) | return notCanonical
    if let some bad := describes decl then return bad
    return { r with roles := r.roles.insert decl { decl, role } }

/-- The records of the library's record module and of every module that imports it, directly
or not; other modules are passed over unread. -/
def readRecords (env : Environment) (lib : Library) : Records := Id.run do
  let moduleNames := Compat.moduleNames env
  let data := Compat.moduleData env
  let mut index : Std.HashMap Name Nat := {}
  for i in List.range moduleNames.size do
    index := index.insert moduleNames[i]! i
  let mut dependents : Std.HashSet Nat := {}
  let mut r : Records := {}
  for i in List.range moduleNames.size do
    let some d := data[i]? | continue
    let depends := i == lib.module ||
      d.imports.any fun imp => (index[imp.module]?).any (dependents.contains ·)
    unless depends do continue
    dependents := dependents.insert i
    for c in d.constNames do
      let some ci := env.find? c | continue
      if let some kind := recordKind? ci.type then r := readRecord r c kind ci
  return r

/-! ## Canonical text -/

/-- Backslash, line feed and space escaped, so that fields split at spaces and lines at line
feeds. -/
def escape (s : String) : String :=
  s.foldl (fun acc c =>
    if c == '\\' then acc ++ "\\\\"
    else if c == '\n' then acc ++ "\\n"
    else if c == ' ' then acc ++ "\\s"
    else acc.push c) ""

private def indexIn (xs : List Name) (n : Name) : Option Nat :=
  go xs 0
where
  go : List Name → Nat → Option Nat
    | [], _ => none
    | x :: rest, i => if x == n then some i else go rest (i + 1)

/-- A level, normalised as a whole, with parameters numbered by position. -/
def canonLevel (params : List Name) (l : Level) : Except String String :=
  go l.normalize
where
  go : Level → Except String String
    | .zero => pure "0"
    | .succ l => do
      let l ← go l
      return s!"(+1 {l})"
    | .max a b => do
      let a ← go a
      let b ← go b
      return s!"(max {a} {b})"
    | .imax a b => do
      let a ← go a
      let b ← go b
      return s!"(imax {a} {b})"
    | .param n => match indexIn params n with
      | some i => pure s!"u{i}"
      | none => throw s!"universe parameter {n} is not declared"
    | .mvar _ => throw "a universe metavariable"

def binderCode : BinderInfo → String
  | .default => "d"
  | .implicit => "i"
  | .strictImplicit => "s"
  | .instImplicit => "c"

/-- A canonical text while it is written: every distinct subterm once, numbered by its line. -/
structure Canon where
  params : List Name
  ids : Std.HashMap Expr Nat := {}
  lines : Array String := #[]

abbrev CanonM := StateT Canon (Except String)

private def level (l : Level) : CanonM String := do
  match canonLevel (← get).params l with
  | .ok text => return text
  | .error e => throw e

/-- The number of a subterm's line, writing its line and those of its subterms not written
yet; children first. -/
partial def canonExpr (e : Expr) : CanonM Nat := do
  let e := e.consumeMData
  if let some k := (← get).ids[e]? then return k
  let line ← match e with
    | .bvar k => pure s!"b {k}"
    | .sort l => do
      let l ← level l
      pure s!"s {l}"
    | .const n us => do
      let us ← us.mapM level
      pure s!"c {escape n.toString} {" ".intercalate us}"
    | .app f a => do
      let f ← canonExpr f
      let a ← canonExpr a
      pure s!"a {f} {a}"
    | .lam _ d b bi => do
      let d ← canonExpr d
      let b ← canonExpr b
      pure s!"l {binderCode bi} {d} {b}"
    | .forallE _ d b bi => do
      let d ← canonExpr d
      let b ← canonExpr b
      pure s!"p {binderCode bi} {d} {b}"
    | .letE _ t v b nonDep => do
      let t ← canonExpr t
      let v ← canonExpr v
      let b ← canonExpr b
      pure s!"e {t} {v} {b} {nonDep}"
    | .lit (.natVal k) => pure s!"n {k}"
    | .lit (.strVal s) => pure s!"t {escape s}"
    | .proj s i x => do
      let x ← canonExpr x
      pure s!"j {escape s.toString} {i} {x}"
    | .fvar _ => throw "a free variable"
    | .mvar _ => throw "a metavariable"
    | .mdata .. => throw "a metadata node"
  let s ← get
  let k := s.lines.size
  set { s with lines := s.lines.push line, ids := s.ids.insert e k }
  return k

/-- The canonical text of labelled expressions: the header, the number of universe
parameters, the subterm lines, then one root line per expression. -/
def canonText (params : List Name) (header : String) (exprs : Array (String × Expr)) :
    Except String String := do
  let write : CanonM (Array String) := exprs.mapM fun (label, e) => do
    let k ← canonExpr e
    return s!"{label} {k}"
  let (roots, canon) ← write.run { params }
  return "\n".intercalate
    ([header, s!"levels {params.length}"] ++ canon.lines.toList ++ ["roots"] ++ roots.toList)

/-- What a constant means, for its description: a kind text and its labelled expressions. -/
def constantExprs (env : Environment) (ci : ConstantInfo) : String × Array (String × Expr) :=
  match ci with
  | .defnInfo v => ("def", #[("type", v.type), ("value", v.value)])
  | .thmInfo v => ("theorem", #[("type", v.type)])
  | .opaqueInfo v => ("opaque", #[("type", v.type)])
  | .axiomInfo v => ("axiom", #[("type", v.type)])
  | .inductInfo v =>
    let ctors := v.ctors.filterMap fun c =>
      (env.find? c).map fun ctor => (s!"constructor {escape c.toString}", ctor.type)
    (s!"inductive {v.numParams} {v.numIndices}", #[("type", v.type)] ++ ctors.toArray)
  | .ctorInfo v => (s!"constructor {v.cidx} {v.numParams} {v.numFields}", #[("type", v.type)])
  | .recInfo v => ("recursor", #[("type", v.type)])
  | .quotInfo v => ("quotient", #[("type", v.type)])

/-- The workspace constants that the expressions use, sorted by name. -/
def workspaceUses (inWorkspace : Name → Bool) (exprs : Array (String × Expr)) : Array Name :=
  let used := exprs.foldl (fun s (_, e) => e.getUsedConstants.foldl (·.insert ·) s) ({} : Std.HashSet Name)
  sortNames (used.toArray.filter inWorkspace)

/-- Describes every workspace constant reachable from the roots, once each, sorted by name. -/
def definitions (env : Environment) (inWorkspace : Name → Bool) (roots : Array Name) :
    Except String (Array Value) := do
  let mut seen : Std.HashSet Name := {}
  let mut stack := roots
  let mut out : Array (String × Value) := #[]
  while !stack.isEmpty do
    let n := stack.back!
    stack := stack.pop
    if seen.contains n then continue
    seen := seen.insert n
    let some ci := env.find? n | throw s!"`{n}` is used and does not exist"
    let (kind, exprs) := constantExprs env ci
    let material ← canonText ci.levelParams s!"{kind} {escape n.toString}" exprs
    let deps := workspaceUses inWorkspace exprs
    for d in deps do
      unless seen.contains d do stack := stack.push d
    out := out.push (nameString n,
      obj [("name", BridgeIR.name n), ("material", str material), ("dependencies", names deps)])
  return (BridgeIR.sortByText out (·.1)).map (·.2)

/-! ## Rules shared with the library's attributes -/

def claimRelations : List String :=
  ["decides", "satisfies", "refines", "preserves", "equals", "roundtrip", "law", "monitors"]
def specKinds : List String := ["relation", "contract", "model", "state", "protocol", "property"]
def roles : List String := ["implementation", "oracle", "monitor", "model"]

private def isLowerAscii (c : Char) : Bool := 'a' ≤ c && c ≤ 'z'

/-- A namespaced string: at least two segments split at ".", each non-empty and starting with
a lowercase ASCII letter, then lowercase letters, digits and "_", and "-" after the first. -/
def wellFormed (s : String) : Bool :=
  let segments := s.splitOn "."
  segments.length ≥ 2 && (segments.zip (List.range segments.length)).all fun (segment, i) =>
    match segment.toList with
    | [] => false
    | c :: rest =>
      isLowerAscii c && rest.all fun d => isLowerAscii d || d.isDigit || d == '_' || (i > 0 && d == '-')

/-- Why a kind, identifier, relation or role is refused, or none. -/
def kindProblem (what s : String) (known : List String) : Option String :=
  if !wellFormed s then some s!"`{s}` is not a valid {what}"
  else match s.splitOn "." with
    | "vorpa" :: rest =>
      if known.contains (".".intercalate rest) then none else some s!"`{s}` is not a {what} vorpa defines"
    | _ => none

/-- A statement without its leading `∀` binders and metadata. -/
partial def conclusion : Expr → Expr
  | .forallE _ _ b _ => conclusion b
  | .mdata _ e => conclusion e
  | e => e

/-- Whether the constant occurs in the expression, with any universes; nothing is unfolded. -/
def mentions (e : Expr) (n : Name) : Bool :=
  e.getUsedConstants.contains n

private def appArgs? (n : Name) (arity : Nat) (e : Expr) : Option (Array Expr) :=
  if e.isAppOfArity n arity then some e.getAppArgs else none

/-- Why a statement does not have the shape of the relation `vorpa.{r}`, or none. -/
def shapeProblem (r : String) (statement : Expr) (subjects : List Name) : Option String :=
  let c := conclusion statement
  let mentionsAll (e : Expr) := subjects.all (mentions e)
  let require (ok : Bool) (why : String) := if ok then none else some why
  match r with
  | "decides" =>
    match appArgs? `Iff 2 c with
    | none => some "it is not an `↔`"
    | some iff =>
      let why := "the left side of its `↔` is not `… = true` mentioning every subject"
      match appArgs? `Eq 3 iff[0]!.consumeMData with
      | some eq => require (eq[0]!.isConstOf `Bool && eq[2]!.isConstOf `Bool.true && mentionsAll eq[1]!) why
      | none => some why
  | "equals" =>
    let why := "it is not an equation whose left side mentions every subject"
    match appArgs? `Eq 3 c with
    | some eq => require (mentionsAll eq[1]!) why
    | none => some why
  | "roundtrip" =>
    let why := "it is not an equation applying every subject on the left and none on the right"
    match appArgs? `Eq 3 c with
    | some eq => require (mentionsAll eq[1]! && !subjects.any (mentions eq[2]!)) why
    | none => some why
  | "satisfies" =>
    let why := "it is not `Vorpa.Spec.Satisfies f c` with `f` mentioning every subject"
    match appArgs? `Vorpa.Spec.Satisfies 4 c, appArgs? `Vorpa.Spec.SatisfiesExcept 5 c with
    | some a, _ => require (mentionsAll a[2]!) why
    | none, some a => require (mentionsAll a[3]!) why
    | none, none => some why
  | "refines" =>
    let why := "it is not `Vorpa.Spec.Refines impl spec` with `impl` mentioning every subject"
    match appArgs? `Vorpa.Spec.Refines 3 c with
    | some a => require (mentionsAll a[1]!) why
    | none => some why
  | "preserves" =>
    let why := "it is not `Vorpa.Spec.StateSpec.Preserves s exec` with `exec` mentioning every subject"
    match appArgs? `Vorpa.Spec.StateSpec.Preserves 5 c, appArgs? `Vorpa.Spec.StateSpec.Implements 5 c with
    | some a, _ | none, some a => require (mentionsAll a[4]!) why
    | none, none => some why
  | "monitors" =>
    let why := "it is not `Vorpa.Monitor.Sound m p` with `m` mentioning every subject"
    match appArgs? `Vorpa.Monitor.Sound 4 c with
    | some a => require (mentionsAll a[2]!) why
    | none => some why
  | "law" => require (mentionsAll statement) "it does not mention every subject"
  | _ => none

/-- The constants in the types of a statement's leading `∀` binders, as written. -/
partial def hypothesisConstants (e : Expr) (acc : Std.HashSet Name := {}) : Std.HashSet Name :=
  match e with
  | .forallE _ d b _ => hypothesisConstants b (d.getUsedConstants.foldl (·.insert ·) acc)
  | .mdata _ x => hypothesisConstants x acc
  | _ => acc

/-- Why the async facility `inst` cannot be served over the operation type `op`, or none: a
field a host cannot supply, or an answer type that is not fixed by the operation alone. -/
def asyncProblem (op inst : Name) (ctors : List Name) : MetaM (Option String) := do
  for ctor in ctors do
    let ctorType := (← getConstInfo ctor).type
    let problem ← forallTelescope ctorType fun xs _ => do
      for x in xs do
        let t ← inferType x
        if (← isProp t) || (← isTypeFormerType t) then
          let field ← ppExpr x
          return some s!"the field {field} of `{ctor}` is a proof or a type, which a host cannot supply"
      let answer := mkAppN (.const `Vorpa.Async.Interface.Ret [])
        #[.const op [], .const inst [], mkAppN (.const ctor []) xs]
      let r ← whnfD answer
      if r.isAppOf `Vorpa.Async.Interface.Ret then
        return some s!"what `{ctor}` answers does not reduce to a type"
      if xs.any (fun x => r.containsFVar x.fvarId!) then
        let shown ← ppExpr r
        return some (s!"what `{ctor}` answers, {shown}, depends on its arguments: " ++
          "the type of each operation's answer must be fixed by the operation alone")
      return none
    if problem.isSome then return problem
  return none

/-- The C symbol of an operation: its C entry's symbol, its own name for an ad-hoc entry, none
for any other entry or without one. -/
def externSymbol? (env : Environment) (decl : Name) : Option String := do
  let data ← getExternAttrData? env decl
  let entry ← Compat.cEntry data.entries
  match Compat.entryView entry with
  | .standard _ symbol => some symbol
  | .adhoc _ => some (nameString decl)
  | _ => none

/-! ## The analysis -/

structure Input where
  env : Environment
  lib : Library
  records : Records
  exports : Std.HashSet Name
  closureNames : Std.HashSet Name
  /-- The `RecordOrigin` of a declaration; fails for a declaration of no module. -/
  origin : Name → CoreM Value
  /-- Runs a metaprogram over the environment: its value, or the text of its exception. -/
  runCore : {α : Type} → CoreM α → IO (Except String α)
  /-- Whether a package of the workspace, not the toolchain, declares the constant. -/
  inWorkspace : Name → Bool

structure Output where
  /-- `library`, the record lists and `definitions`; the pipeline adds `violations`. -/
  members : List (String × Value)
  violations : Array Violation

private structure AState where
  violations : Array Violation
  /-- The workspace constants the records use directly. -/
  used : Array Name := #[]

private abbrev AnalysisM := StateT AState (ExceptT String IO)

private def flag (kind : ViolationKind) (decl : Name) (message : String) : AnalysisM Unit :=
  modify fun s => { s with violations := s.violations.push { kind, declaration := some decl, message } }

private def core {α : Type} (input : Input) (x : CoreM α) : AnalysisM α := do
  match ← (input.runCore x : IO (Except String α)) with
  | .ok a => pure a
  | .error e => throwThe String e

private def printExpr (input : Input) (e : Expr) : AnalysisM String :=
  core input (MetaM.run' do return toString (← ppExpr e))

/-- A record's canonical text and dependencies, which join the constants the records use. -/
private def material (input : Input) (decl : Name) (params : List Name) (header : String)
    (exprs : Array (String × Expr)) : AnalysisM (String × Array Name) := do
  let text ← match canonText params header exprs with
    | .ok text => pure text
    | .error e => throwThe String s!"cannot fingerprint `{decl}`: {e}"
  let deps := workspaceUses input.inWorkspace exprs
  modify fun s => { s with used := s.used ++ deps }
  return (text, deps)

private def keys {α : Type} (m : Std.HashMap Name α) : Array Name :=
  sortNames (m.toArray.map (·.1))

private def fingerprinted (material : String × Array Name) (origin : Value) : List (String × Value) :=
  [("origin", origin), ("fingerprint_material", str material.1), ("dependencies", names material.2)]

/-- A type's statement and, for a definition, its value, with their labelled expressions. -/
private def meaning (input : Input) (ci : ConstantInfo) :
    AnalysisM (Value × Value × Array (String × Expr)) := do
  let statement ← printExpr input ci.type
  match ci with
  | .defnInfo v =>
    let definition ← printExpr input v.value
    return (str statement, str definition, #[("type", v.type), ("value", v.value)])
  | _ => return (str statement, .null, #[("type", ci.type)])

private def specs (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  for decl in keys input.records.specs do
    let some record := input.records.specs[decl]? | continue
    let some ci := input.env.find? decl
      | flag .danglingReference decl s!"`{decl}`, registered for claims to cite, is no declaration of the program"
    if let some why := kindProblem "spec kind" record.kind specKinds then
      flag .malformedRecord decl s!"`{decl}`, registered for claims to cite: {why}"
    let (statement, definition, exprs) ← meaning input ci
    let m ← material input decl ci.levelParams s!"spec {record.kind}" exprs
    let origin ← core input (input.origin decl)
    out := out.push (obj ([("name", BridgeIR.name decl), ("kind", str record.kind),
      ("statement", statement), ("definition", definition)] ++ fingerprinted m origin))
  return out

private def facilities (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  let mut ids : Std.HashMap String Name := {}
  for decl in keys input.records.facilities do
    let some record := input.records.facilities[decl]? | continue
    let some ci := input.env.find? decl
      | flag .danglingReference decl s!"the facility `{decl}` does not exist"
    if let some why := kindProblem "facility identifier" record.id [] then
      flag .malformedRecord decl s!"the facility `{decl}`: {why}"
    if let some other := ids[record.id]? then
      flag .duplicateId decl s!"the facilities `{other}` and `{decl}` have the same identifier `{record.id}`"
    ids := ids.insert record.id decl
    let mut kind := unitVariant "extern"
    let mut exprs : Array (String × Expr) := #[("type", ci.type)]
    if let some op := record.async then
      let ok := match ci.type with
        | .app (.const `Vorpa.Async.Interface []) (.const o []) => o == op
        | _ => false
      unless ok do
        flag .asyncInterface decl s!"the async facility `{decl}` is not an instance of `Vorpa.Async.Interface {op}`"
      match input.env.find? op with
      | some (.inductInfo info) =>
        if info.numParams != 0 || info.numIndices != 0 then
          flag .asyncInterface decl s!"the operations of the async facility `{decl}`, `{op}`, have parameters or indices"
        if ok then
          match ← (input.runCore (MetaM.run' (asyncProblem op decl info.ctors)) : IO _) with
          | .ok (some why) => flag .asyncInterface decl s!"the async facility `{decl}`: {why}"
          | .ok none => pure ()
          | .error e => flag .asyncInterface decl s!"the async facility `{decl}` cannot be checked: {e}"
        for ctor in info.ctors do
          if let some c := input.env.find? ctor then
            exprs := exprs.push (s!"operation {escape ctor.toString}", c.type)
        kind := variant "async" [("op_type", BridgeIR.name op),
          ("operations", names info.ctors.toArray)]
      | _ =>
        flag .asyncInterface decl s!"the operations of the async facility `{decl}`, `{op}`, are not an inductive type"
    let m ← material input decl ci.levelParams s!"facility {record.id}" exprs
    out := out.push (obj ([("name", BridgeIR.name decl), ("id", str record.id), ("kind", kind)] ++
      fingerprinted m (← core input (input.origin decl))))
  return out

private def operations (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  for decl in keys input.records.operations do
    let some record := input.records.operations[decl]? | continue
    let some ci := input.env.find? decl
      | flag .danglingReference decl s!"the operation `{decl}` does not exist"
    match input.records.facilities[record.facility]? with
    | none =>
      flag .danglingReference decl s!"the operation `{decl}` belongs to `{record.facility}`, which is not a facility"
    | some facility =>
      if facility.async.isSome then
        flag .facilityMismatch decl (s!"the operation `{decl}` belongs to the async facility `{record.facility}`, " ++
          "whose operations are the constructors of its operation type")
    let some symbol := externSymbol? input.env decl
      | flag .facilityMismatch decl s!"the operation `{decl}` is not an `@[extern]` declaration with an entry for C"
    let m ← material input decl ci.levelParams s!"operation {escape symbol}" #[("type", ci.type)]
    out := out.push (obj ([("name", BridgeIR.name decl), ("facility", BridgeIR.name record.facility),
      ("symbol", str symbol), ("reachable", .bool (input.closureNames.contains decl))] ++
      fingerprinted m (← core input (input.origin decl))))
  return out

private def assumptions (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  for decl in keys input.records.assumptions do
    let some record := input.records.assumptions[decl]? | continue
    let some ci := input.env.find? decl
      | flag .danglingReference decl s!"the assumption `{decl}` does not exist"
    unless input.records.facilities.contains record.facility do
      flag .danglingReference decl s!"the assumption `{decl}` is of `{record.facility}`, which is not a facility"
    let isProposition ← core input <| MetaM.run' <| forallTelescopeReducing ci.type fun _ body => do
      return (← whnfD body).isProp
    unless isProposition do
      flag .malformedRecord decl s!"the assumption `{decl}` is not a proposition"
    let (statement, definition, exprs) ← meaning input ci
    let m ← material input decl ci.levelParams "assumption" exprs
    let origin ← core input (input.origin decl)
    out := out.push (obj ([("name", BridgeIR.name decl), ("facility", BridgeIR.name record.facility),
      ("statement", statement), ("definition", definition)] ++ fingerprinted m origin))
  return out

private def claims (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  for evidence in keys input.records.claims do
    let some record := input.records.claims[evidence]? | continue
    let some ci := input.env.find? evidence
      | flag .danglingReference evidence s!"the evidence `{evidence}` does not exist"
    let .thmInfo _ := ci
      | flag .invalidClaim evidence s!"the evidence of a claim must be a theorem; `{evidence}` is not"
    let statement := ci.type
    let mut ok := true
    if let some why := kindProblem "claim relation" record.relation claimRelations then
      flag .malformedRecord evidence s!"the claim of `{evidence}`: {why}"
      ok := false
    if record.subjects.isEmpty then
      flag .invalidClaim evidence s!"the claim of `{evidence}` has no subject"
      ok := false
    for s in record.subjects do
      match input.env.find? s with
      | none =>
        flag .danglingReference evidence s!"the claim of `{evidence}` is about `{s}`, which does not exist"
        ok := false
      | some (.thmInfo _) =>
        flag .invalidClaim evidence
          s!"the claim of `{evidence}` is about the theorem `{s}`; a claim is about definitions a program runs"
        ok := false
      | some _ =>
        unless mentions statement s do
          flag .notInStatement evidence s!"the statement of `{evidence}` does not mention its subject `{s}`"
          ok := false
    for s in record.specs do
      if !input.records.specs.contains s then
        flag .danglingReference evidence
          s!"the claim of `{evidence}` cites `{s}`, which is not a registered spec"
        ok := false
      else if !mentions statement s then
        flag .notInStatement evidence s!"the statement of `{evidence}` does not mention its spec `{s}`"
        ok := false
    if ok then
      if let ["vorpa", r] := record.relation.splitOn "." then
        if let some why := shapeProblem r statement record.subjects then
          flag .invalidClaim evidence s!"`{evidence}` does not state a `{record.relation}` claim: {why}"
    let assumed := (hypothesisConstants statement).toArray.filter input.records.assumptions.contains
    let axioms ← match ← (input.runCore (collectAxioms evidence) : IO _) with
      | .ok axioms => pure axioms
      | .error e => throwThe String s!"cannot collect the axioms of `{evidence}`: {e}"
    let subjects := record.subjects.toArray.map fun s => ("subject", Expr.const s [])
    let cited := record.specs.toArray.map fun s => ("spec", Expr.const s [])
    let m ← material input evidence ci.levelParams s!"claim {record.relation}"
      (#[("statement", statement)] ++ subjects ++ cited)
    out := out.push (obj ([("evidence", BridgeIR.name evidence), ("relation", str record.relation),
      ("subjects", names record.subjects.toArray), ("specs", names record.specs.toArray),
      ("statement", str (← printExpr input statement)), ("assumptions", names (sortNames assumed)),
      ("evidence_trust", obj [("axioms", names (sortNames (axioms.filter (· != `sorryAx)))),
        ("depends_on_sorry", .bool (axioms.contains `sorryAx))])] ++
      fingerprinted m (← core input (input.origin evidence))))
  return out

private def roleRecords (input : Input) : AnalysisM (Array Value) := do
  let mut out : Array Value := #[]
  for decl in keys input.records.roles do
    let some record := input.records.roles[decl]? | continue
    unless input.env.contains decl do
      flag .danglingReference decl s!"the role of `{decl}` names a declaration that does not exist"
      continue
    if let some why := kindProblem "role" record.role roles then
      flag .malformedRecord decl s!"the role of `{decl}`: {why}"
    out := out.push (obj [("name", BridgeIR.name decl), ("role", str record.role),
      ("exported", .bool (input.exports.contains decl)), ("origin", ← core input (input.origin decl))])
  return out

/-- Tests every record against the environment and writes the assurance members; an error
text when the environment cannot be read. -/
def analyze (input : Input) : IO (Except String Output) := do
  let run : AnalysisM (List (String × Value)) := do
    if input.lib.schemaVersion != supportedSchema then
      modify fun s => { s with violations := s.violations.push {
        kind := .libraryVersion, declaration := none
        message := s!"vorpa's Lean library writes records in format {input.lib.schemaVersion}, " ++
          s!"and this vorpa reads format {supportedSchema}: use the library released with this vorpa" } }
    let specs ← specs input
    let facilities ← facilities input
    let operations ← operations input
    let assumptions ← assumptions input
    let claims ← claims input
    let roles ← roleRecords input
    let used := (← get).used
    let definitions ← match definitions input.env input.inWorkspace used with
      | .ok values => pure values
      | .error e => throwThe String s!"cannot fingerprint what the records use: {e}"
    return [
      ("library", obj [("package", str input.lib.package), ("schema_version", nat input.lib.schemaVersion)]),
      ("specs", arr specs), ("claims", arr claims), ("facilities", arr facilities),
      ("operations", arr operations), ("assumptions", arr assumptions), ("roles", arr roles),
      ("definitions", arr definitions)]
  match ← (run.run { violations := input.records.violations }).run with
  | .ok (members, state) => return .ok { members, violations := state.violations }
  | .error e => return .error e

end VorpaWorker.Assurance
