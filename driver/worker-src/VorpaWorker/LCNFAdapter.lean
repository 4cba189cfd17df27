import Lean
import VorpaWorker.Cbor
import VorpaWorker.Diagnostics
import VorpaWorker.BridgeIR
import VorpaWorker.Lake
import VorpaWorker.Compat

/-!
The program's compiled code: which modules are linked and in which phases, the closure of
compiled declarations that the roots reach (toolchain code included) read from the IR that
Lean persists for every module, and its Bridge IR.
-/

namespace VorpaWorker.LCNFAdapter

open Lean VorpaWorker.Cbor

/-- One module of the environment, in module order. -/
structure ModuleNode where
  name : Name
  /-- Each import once, in the module's order. -/
  imports : Array Name
  location : Option LakeInfo.SourceLocation
  deriving Inhabited

/-- A module of the project's root package. -/
def ModuleNode.isLocal (node : ModuleNode) : Bool :=
  match node.location with
  | some location => location.origin == .root
  | none => false

def ModuleNode.toCbor (node : ModuleNode) : Value :=
  obj [("name", BridgeIR.name node.name), ("imports", BridgeIR.names node.imports),
    ("source", opt (node.location.map (·.toCbor)))]

/-- Each module's name at its index. -/
def moduleIndex (env : Environment) : Std.HashMap Name Nat := Id.run do
  let names := Compat.moduleNames env
  let mut index : Std.HashMap Name Nat := {}
  for i in List.range names.size do
    index := index.insert names[i]! i
  return index

def moduleName (env : Environment) (mod : Nat) : Name :=
  (Compat.moduleNames env)[mod]!

private def isModuleFile (env : Environment) (mod : Nat) : Bool :=
  match (Compat.moduleData env)[mod]? with
  | some data => data.isModule
  | none => false

/-- The linked modules and their phases, following the initialisation that Lean's C back end
emits: a `module` file runs its runtime phase (without its `meta` imports), any other file
every phase of all its imports, and a module reached both ways every phase. Barriers are never
linked, nor reached through. -/
def linkedPhases (env : Environment) (roots : Array Name) (isBarrier : Nat → Bool) :
    Std.HashMap Nat IRPhases := Id.run do
  let index := moduleIndex env
  let data := Compat.moduleData env
  let mut stack : Array (Nat × IRPhases) := #[]
  for r in roots do
    if let some i := index[r]? then
      stack := stack.push (i, if isModuleFile env i then .runtime else .all)
  let mut linked : Std.HashMap Nat IRPhases := {}
  while !stack.isEmpty do
    let (i, phases) := stack.back!
    stack := stack.pop
    match linked[i]? with
    | some .all => continue
    | some .runtime => if phases == .runtime then continue
    | _ => pure ()
    linked := linked.insert i phases
    let some d := data[i]? | continue
    for imp in d.imports do
      if phases == .runtime && imp.isMeta then continue
      let some j := index[imp.module]? | continue
      if isBarrier j then continue
      stack := stack.push (j, if phases == .all || !isModuleFile env j then .all else .runtime)
  return linked

/-- The linked modules in ascending index order. -/
def linkedModules (linked : Std.HashMap Nat IRPhases) : Array Nat :=
  (linked.toArray.map (·.1)).qsort (· < ·)

/-! ## Reading compiled declarations -/

/-- The imported environment with each module's IR declarations, read once per run. -/
structure IRIndex where
  env : Environment
  cache : Std.HashMap Nat (Std.HashMap Name IR.Decl) := {}

/-- A module's IR declarations by name; a later entry of one name replaces an earlier one. -/
def moduleDecls (index : IRIndex) (mod : Nat) : Std.HashMap Name IR.Decl × IRIndex :=
  match index.cache[mod]? with
  | some decls => (decls, index)
  | none =>
    let decls := (Compat.moduleIREntries index.env mod).foldl (fun m d => m.insert d.name d)
      ({} : Std.HashMap Name IR.Decl)
    (decls, { index with cache := index.cache.insert mod decls })

/-- A declaration's compiled form and owning module, looked up in Lean's own order: the owning
module's IR entries, then what the environment gives for it. -/
def find (index : IRIndex) (n : Name) : WorkerM (IR.Decl × Nat × IRIndex) := do
  let text := BridgeIR.nameString n
  let some mod := Compat.moduleOf? index.env n
    | fail .adapter s!"compiler declaration '{text}' is referenced but not owned by any imported module" text
  let owner := moduleName index.env mod
  let (decls, index) := moduleDecls index mod
  let some d := decls[n]? <|> Compat.findEnvDecl index.env n
    | fail .adapter s!"'{text}' has no executable compiler output in module {owner}" text
  if Compat.isOpaqueSignature d then
    fail .adapter (s!"module {owner} provides only an opaque signature for '{text}'; " ++
      "its executable IR (.ir) is missing — rebuild the module with Lake") text
  return (d, mod, index)

/-- The callees of a body, in order of appearance, repeats kept. -/
partial def blockRefs (acc : Array Name) (body : IR.FnBody) : Array Name :=
  match Compat.view body with
  | .bind _ _ e rest =>
    let acc := match e with
      | .fap c _ | .pap c _ => acc.push c
      | _ => acc
    blockRefs acc rest
  | .join _ _ b rest => blockRefs (blockRefs acc b) rest
  | .set _ _ _ rest | .setTag _ _ rest | .uset _ _ _ rest | .sset _ _ _ _ _ rest
  | .inc _ _ _ _ rest | .dec _ _ _ _ rest | .del _ rest => blockRefs acc rest
  | .case _ _ _ alts => alts.foldl (fun acc alt => blockRefs acc alt.2) acc
  | .ret _ | .jmp _ _ | .unreachable => acc

def declRefs (d : IR.Decl) : Array Name :=
  match Compat.declView d with
  | .fdecl _ body _ => blockRefs #[] body
  | .extern .. => #[]

/-- The source-level constant a compiled declaration derives from: the longest prefix of its
name that is a constant. -/
def origin (env : Environment) : Name → Option Name
  | .anonymous => none
  | n@(.str p _) => if env.contains n then some n else origin env p
  | n@(.num p _) => if env.contains n then some n else origin env p

/-- An initialisation action of a module. -/
inductive Initializer where
  /-- `initialize do ...`: an `IO Unit` action run for its effects. -/
  | io (decl : Name)
  /-- `initialize x : T ← act`: `decl` holds what `initFn` produces. -/
  | value (decl : Name) (initFn : Name)

def Initializer.decls : Initializer → Array Name
  | .io decl => #[decl]
  | .value decl initFn => #[decl, initFn]

def Initializer.toCbor : Initializer → Value
  | .io decl => .map #[("io", BridgeIR.name decl)]
  | .value decl initFn => variant "value" [("decl", BridgeIR.name decl), ("init_fn", BridgeIR.name initFn)]

/-- Whether a constant's value is computed when its module is initialised. -/
def isInitialized (env : Environment) (n : Name) : Bool :=
  Compat.isIOUnitInitFn env n || (Compat.initFnFor? env n).isSome

/-- A module's initialisers in declaration order; the runtime phase leaves out `meta` code. -/
def initializers (env : Environment) (mod : Nat) (phases : IRPhases) : Array Initializer := Id.run do
  let some data := (Compat.moduleData env)[mod]? | return #[]
  let mut out : Array Initializer := #[]
  for c in data.constNames do
    if phases == .runtime && Compat.isMarkedMeta env c then continue
    if Compat.isIOUnitInitFn env c then
      out := out.push (.io c)
    else if let some initFn := Compat.initFnFor? env c then
      out := out.push (.value c initFn)
  return out

/-- The definitions that linked modules export under a symbol (`@[export]`), by symbol. -/
def exportedSymbols (env : Environment) (linked : Array Nat) : Std.HashMap String Name := Id.run do
  let mut map : Std.HashMap String Name := {}
  for mod in linked do
    for (decl, symbol) in Compat.exportEntries env mod do
      map := map.insert symbol decl
  return map

/-- The Lean definition that implements an extern through `@[export]` of its C symbol. -/
def exportedBy (exportMap : Std.HashMap String Name) (d : IR.Decl) : Option Name := do
  let .extern f entries := Compat.declView d | none
  let entry ← Compat.cEntry entries
  let .standard _ symbol := Compat.entryView entry | none
  let impl ← exportMap[symbol]?
  if impl == f then none else some impl

/-- The compiled declarations that the roots reach, each once, sorted by name text. -/
structure Closure where
  decls : Array (IR.Decl × Nat)
  index : IRIndex

def closure (index : IRIndex) (exportMap : Std.HashMap String Name) (roots : Array Name) :
    WorkerM Closure := do
  let mut index := index
  let mut stack : Array Name := roots.reverse
  let mut visited : Std.HashSet Name := {}
  let mut found : Array (IR.Decl × Nat) := #[]
  while !stack.isEmpty do
    let n := stack.back!
    stack := stack.pop
    if visited.contains n then continue
    visited := visited.insert n
    let (d, mod, next) ← find index n
    index := next
    found := found.push (d, mod)
    for r in (declRefs d).reverse do
      unless visited.contains r do stack := stack.push r
    if let some impl := exportedBy exportMap d then
      unless visited.contains impl do stack := stack.push impl
  let mut keyed : Array (String × Nat) := #[]
  for i in List.range found.size do
    if let some (d, _) := found[i]? then keyed := keyed.push (BridgeIR.nameString d.name, i)
  let order := BridgeIR.sortByText keyed (·.1)
  return { decls := order.filterMap (found[·.2]?), index }

/-! ## The program -/

/-- One compiled declaration as a Bridge IR declaration. -/
def encodeDecl (env : Environment) (exportMap : Std.HashMap String Name) (d : IR.Decl) (mod : Nat) :
    Except String Value := do
  let params ← d.params.mapM BridgeIR.param
  let result ← BridgeIR.irType d.resultType
  let body ← match Compat.declView d with
    | .fdecl _ b _ => do
      let jps := BridgeIR.joinPointNumbers d.params b
      pure (variant "function" [("block", ← BridgeIR.block jps b)])
    | .extern f entries =>
      match Compat.cEntry entries with
      | none => throw s!"extern '{f}' has no entry for the C backend: {entries.length} entries"
      | some selected => pure (variant "extern" [
          ("entries", arr (entries.toArray.map BridgeIR.externEntry)),
          ("selected", BridgeIR.externEntry selected),
          ("exported_by", opt ((exportedBy exportMap d).map BridgeIR.name))])
  return obj [("name", BridgeIR.name d.name), ("module", BridgeIR.name (moduleName env mod)),
    ("origin", opt ((origin env d.name).map BridgeIR.name)), ("params", arr params),
    ("result", result), ("body", body)]

structure Program where
  /-- The Bridge IR program. -/
  bir : Value
  closure : Closure
  exportMap : Std.HashMap String Name
  /-- One {symbol, declaration} per requested runtime export, in the request's order. -/
  runtimeExports : Array Value
  /-- Initialised declarations of the closure whose module is not linked, with that module. -/
  uninitialized : Array (Name × Name)

/-- Compiled Lean functions that the runtime itself calls. -/
def runtimeHelpers : Array Name :=
  #[`IO.Error.toString, `Nat.reprFast, `Int.repr, `IO.userError]

/-- Collects the compilation roots, walks the closure and encodes it. -/
def buildProgram (env : Environment) (nodes : Array ModuleNode) (linked : Std.HashMap Nat IRPhases)
    (exports : Array String) (operations : Array Name) (runtimeExports : Array String) :
    WorkerM Program := do
  let linkedList := linkedModules linked
  let exportMap := exportedSymbols env linkedList
  let mut index : IRIndex := { env }
  let mut roots : Array Name := #[]
  -- Every runtime declaration of the linked local modules.
  for mod in linkedList do
    unless nodes[mod]?.any (·.isLocal) do continue
    let (decls, next) := moduleDecls index mod
    index := next
    let all := linked[mod]? == some .all
    for n in BridgeIR.sortNames (decls.toArray.map (·.1)) do
      let isMeta := Compat.isMarkedMeta env n || (origin env n).any (Compat.isMarkedMeta env)
      if all || !isMeta then roots := roots.push n
  -- Every initialiser of every linked module, and the program's modules.
  let mut modules : Array Value := #[]
  for mod in linkedList do
    let inits := initializers env mod (linked[mod]?.getD .all)
    for init in inits do
      roots := roots ++ init.decls
    modules := modules.push (obj [("name", BridgeIR.name (moduleName env mod)),
      ("imports", BridgeIR.names (nodes[mod]?.map (·.imports) |>.getD #[])),
      ("initializers", arr (inits.map (·.toCbor)))])
  -- The explicitly exported declarations that have compiled code.
  for d in exports do
    let n := d.toName
    if let some mod := Compat.moduleOf? env n then
      let (decls, next) := moduleDecls index mod
      index := next
      if env.contains n && decls.contains n then roots := roots.push n
  -- Every operation of a facility in a linked module, whether or not the program calls it.
  for op in operations do
    if (Compat.moduleOf? env op).any (linked.contains ·) then roots := roots.push op
  roots := roots ++ runtimeHelpers
  -- The Lean definitions the runtime calls, by their export symbols.
  let mut runtimePairs : Array Value := #[]
  for symbol in runtimeExports do
    let some decl := exportMap[symbol]?
      | fail .adapter
          s!"the vorpa runtime calls the Lean definition exported as `{symbol}`, which this toolchain does not define"
    roots := roots.push decl
    runtimePairs := runtimePairs.push (obj [("symbol", str symbol), ("declaration", BridgeIR.name decl)])
  let closure ← closure index exportMap roots
  -- Modules that own reached code without being linked have nothing to initialise.
  let mut owners : Std.HashSet Nat := {}
  for (_, mod) in closure.decls do
    unless linked.contains mod do owners := owners.insert mod
  for mod in owners.toArray.qsort (· < ·) do
    modules := modules.push (obj [("name", BridgeIR.name (moduleName env mod)),
      ("imports", BridgeIR.names (nodes[mod]?.map (·.imports) |>.getD #[])), ("initializers", arr #[])])
  -- What an unlinked module's initialiser computes cannot run.
  let mut uninitialized : Array (Name × Name) := #[]
  for (d, mod) in closure.decls do
    if !linked.contains mod && isInitialized env d.name then
      uninitialized := uninitialized.push (d.name, moduleName env mod)
  let mut declarations : Array Value := #[]
  for (d, mod) in closure.decls do
    declarations := declarations.push (← liftExcept .adapter
      s!"cannot represent compiler declaration '{d.name}'" (encodeDecl env exportMap d mod))
  let bir := obj [("bir_version", nat BridgeIR.version), ("modules", arr modules),
    ("declarations", arr declarations)]
  return { bir, closure, exportMap, runtimeExports := runtimePairs, uninitialized }

end VorpaWorker.LCNFAdapter
