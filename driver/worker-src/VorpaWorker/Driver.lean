import Lean
import VorpaWorker.Cbor
import VorpaWorker.Protocol
import VorpaWorker.Diagnostics
import VorpaWorker.BridgeIR
import VorpaWorker.Lake
import VorpaWorker.LCNFAdapter
import VorpaWorker.Interface
import VorpaWorker.Assurance
import VorpaWorker.Compat

/-!
The worker's entry and its pipeline: one request in, one response out. The pipeline imports
the project's compiled environment and answers with the program's Bridge IR, the interface of
its exports, their trust, the externs it needs, where its code comes from and its assurance
records. The first failure ends the run and becomes the response's failure outcome.
-/

namespace VorpaWorker.Driver

open Lean Meta VorpaWorker.Cbor

/-- The version of this adapter for its Lean release; part of the worker's identity. -/
def adapterVersion : Nat := 2

/-- The Lean release the worker was built with, written into every response. -/
def toolchainRecord : Value :=
  obj [("lean_version", str Lean.versionString), ("lean_githash", str Lean.githash),
    ("adapter_version", nat adapterVersion), ("bir_version", nat BridgeIR.version)]

def response (outcome : Value) (diagnostics : Array Diagnostic) : Value :=
  obj [("protocol_version", nat Protocol.version), ("toolchain", toolchainRecord),
    ("diagnostics", arr (diagnostics.map (·.toCbor))), ("outcome", outcome)]

/-! ## Running metaprograms -/

private def coreContext (opts : Options) : Core.Context :=
  { fileName := "<vorpa>", fileMap := default, options := opts, maxHeartbeats := 0, maxRecDepth := 8192 }

/-- Runs a metaprogram over the environment without a heartbeat limit: its value, or the text
of the exception it raised. -/
def coreIO {α : Type} (env : Environment) (opts : Options) (x : CoreM α) : IO (Except String α) := do
  match ← EIO.toBaseIO (x.run (coreContext opts) { env }) with
  | .ok (a, _) => return .ok a
  | .error e => return .error (← e.toMessageData.toString)

/-- The same run; an exception fails the run as an adapter failure. -/
def runCore {α : Type} (env : Environment) (opts : Options) (x : CoreM α) : WorkerM α := do
  match ← (coreIO env opts x : IO (Except String α)) with
  | .ok a => pure a
  | .error e => fail .adapter s!"Lean metaprogram failed while inspecting the environment: {e}"

/-! ## The pipeline's pieces -/

/-- One node per module of the environment, in module order, with its source located in the
workspace. -/
def moduleGraph (env : Environment) (ws : LakeInfo.Workspace) : WorkerM (Array LCNFAdapter.ModuleNode) := do
  let searchPath ← liftIO .project "cannot determine the Lean source search path" Compat.sourceSearchPath
  -- Lake's modules sit in their own folder below the toolchain's sources. It comes first: on a
  -- case-insensitive file system `lake` also passes for a `Lake` folder of the sources.
  let searchPath := searchPath ++ [ws.sysrootSrc / "lake", ws.sysrootSrc]
  let moduleNames := Compat.moduleNames env
  let data := Compat.moduleData env
  let mut nodes : Array LCNFAdapter.ModuleNode := #[]
  for i in List.range moduleNames.size do
    let name := moduleNames[i]!
    let some d := data[i]? | fail .adapter s!"module {name} has no data"
    let file? ← liftIO .project s!"cannot search for the source of {name}"
      (Compat.findModuleSource searchPath name)
    let mut location : Option LakeInfo.SourceLocation := none
    if let some file := file? then
      let real ← liftIO .project "cannot resolve source path" (IO.FS.realPath file)
      location := ws.locate real
    let mut imports : Array Name := #[]
    for imp in d.imports do
      unless imports.contains imp.module do imports := imports.push imp.module
    nodes := nodes.push { name, imports, location }
  return nodes

/-- What export selection and the source lookups read. -/
structure Context where
  request : Protocol.Request
  roots : Array Name
  ws : LakeInfo.Workspace
  env : Environment
  opts : Options
  modules : Array LCNFAdapter.ModuleNode
  linked : Std.HashMap Nat IRPhases

private def requestError (message : String) (declaration : Option String := none) : Diagnostic :=
  { severity := .error, kind := .request, message, declaration }

/-- The exported declarations, sorted by name, and every error of the export policy. -/
def selectExports (ctx : Context) (closureNames : Std.HashSet Name) :
    Array Name × Array Diagnostic := Id.run do
  let policy := ctx.request.exports
  let mut selected : Array Name := #[]
  let mut errors : Array Diagnostic := #[]
  for d in policy.declarations do
    let n := d.toName
    if !ctx.env.contains n then
      errors := errors.push (requestError s!"exported declaration '{d}' does not exist" d)
    else if !closureNames.contains n then
      errors := errors.push (requestError (s!"export '{d}' is non-executable: Lean produced no executable " ++
        "implementation for it (it is a theorem, type, `noncomputable`, or otherwise erased declaration)") d)
    else
      selected := selected.push n
  let rootModules := if policy.roots then ctx.roots.map (·.toString (escape := false)) else #[]
  let moduleNames := Compat.moduleNames ctx.env
  let data := Compat.moduleData ctx.env
  let linked := LCNFAdapter.linkedModules ctx.linked
  for m in policy.modules ++ rootModules do
    let p := m.toName
    let matching := linked.filter fun i => (moduleNames[i]?).any p.isPrefixOf
    if matching.isEmpty then
      errors := errors.push (requestError s!"exported module '{m}' is not imported by the root modules")
    for i in matching do
      let some d := data[i]? | continue
      for c in d.constNames do
        if closureNames.contains c && Interface.isAutoExportCandidate ctx.env c then
          selected := selected.push c
  return (BridgeIR.sortNames selected, errors)

/-- Where a declaration is defined: its module's source location and its full range, with
lines and columns counted from 1; none for a module without a location. -/
def sourceRange (ctx : Context) (n : Name) : CoreM (Option Value) := do
  let some mod := Compat.moduleOf? ctx.env n | return none
  let some node := ctx.modules[mod]? | return none
  let some location := node.location | return none
  let position (p : Lean.Position) : Value := obj [("line", nat p.line), ("column", nat (p.column + 1))]
  let range := match ← findDeclarationRanges? n with
    | some ranges => obj [("start", position ranges.range.pos), ("end", position ranges.range.endPos)]
    | none => .null
  return some (obj [("location", location.toCbor), ("range", range)])

/-- What an export's result rests on. -/
structure TrustInfo where
  axioms : Array Name
  dependsOnSorry : Bool
  unsafeDeps : Array Name
  partialDeps : Array Name
  externs : Array String

def TrustInfo.toCbor (t : TrustInfo) : Value :=
  obj [("axioms", BridgeIR.names t.axioms), ("depends_on_sorry", .bool t.dependsOnSorry),
    ("unsafe_dependencies", BridgeIR.names t.unsafeDeps),
    ("partial_dependencies", BridgeIR.names t.partialDeps),
    ("extern_dependencies", arr (t.externs.map str))]

private def isToolchainModule (ctx : Context) (mod : Nat) : Bool :=
  match ctx.modules[mod]? >>= (·.location) with
  | some location => location.origin == .toolchain
  | none => false

/-- The axioms, `sorry`, `unsafe` and `partial` code and externs that an export's compiled code
reaches; unsafe and partial code of the toolchain counts only for the export that is it. -/
def trust (ctx : Context) (index : LCNFAdapter.IRIndex) (exportMap : Std.HashMap String Name) (n : Name) :
    WorkerM (TrustInfo × LCNFAdapter.IRIndex) := do
  let axioms ← runCore ctx.env ctx.opts (collectAxioms n)
  let reached ← LCNFAdapter.closure index exportMap #[n]
  let mut dependsOnSorry := axioms.contains `sorryAx
  let mut unsafeDeps : Array Name := #[]
  let mut partialDeps : Array Name := #[]
  let mut externs : Array String := #[]
  for (d, mod) in reached.decls do
    match Compat.declView d with
    | .fdecl _ _ sorryDep? => if sorryDep?.isSome then dependsOnSorry := true
    | .extern f entries =>
      let symbol := match (Compat.cEntry entries).map Compat.entryView with
        | some (.standard _ symbol) => symbol
        | _ => BridgeIR.nameString f
      externs := externs.push symbol
    if let some o := LCNFAdapter.origin ctx.env d.name then
      if let some ci := ctx.env.find? o then
        if o == n || !isToolchainModule ctx mod then
          if ci.isUnsafe then unsafeDeps := unsafeDeps.push o
          if ci.isPartial then partialDeps := partialDeps.push o
  let info : TrustInfo := {
    axioms := BridgeIR.sortNames (axioms.filter (· != `sorryAx)), dependsOnSorry
    unsafeDeps := BridgeIR.sortNames unsafeDeps, partialDeps := BridgeIR.sortNames partialDeps
    externs := BridgeIR.sortTexts externs }
  return (info, reached.index)

/-- The files whose edits must rebuild the generated code, relative to the project root,
sorted, each once. -/
def inputFiles (ws : LakeInfo.Workspace) (nodes : Array LCNFAdapter.ModuleNode) : WorkerM (Array String) := do
  let mut files : Array String := #[]
  files := files.push (← ws.inputPath (ws.root / "lean-toolchain"))
  files := files.push (← ws.inputPath ws.lakefile)
  files := files.push (← ws.inputPath ws.manifestFile)
  for pkg in ws.packages do
    if let .path _ := pkg.origin then
      if let some config := pkg.configFile then
        if (← config.pathExists) then files := files.push (← ws.inputPath config)
  for node in nodes do
    if let some location := node.location then
      if location.origin.isEditable then files := files.push (← ws.inputPath location.absolute)
  return BridgeIR.sortTexts files

private def isListString : Expr → Bool
  | .app (.const `List [_]) (.const `String []) => true
  | _ => false

/-- The program's `main` when a root module defines it, as {declaration, takes_args,
returns_exit_code}; null otherwise. -/
def entryPoint (env : Environment) (roots : Array Name) : WorkerM Value := do
  let some ci := env.find? `main | return .null
  let some mod := Compat.moduleOf? env `main | return .null
  unless roots.contains (LCNFAdapter.moduleName env mod) do return .null
  let shape? := match ci.type with
    | .forallE _ args (.app (.const `IO []) (.const r _)) _ =>
      if isListString args then some (true, r) else none
    | .app (.const `IO []) (.const r _) => some (false, r)
    | _ => none
  let some (takesArgs, result) := shape?
    | fail .request "`main` must have type `(List String →)? IO (UInt32 | Unit | PUnit)`"
  return obj [("declaration", str "main"), ("takes_args", .bool takesArgs),
    ("returns_exit_code", .bool (result == `UInt32))]

/-- The C symbol Lean's own back end gives a declaration. -/
def nativeSymbol (env : Environment) (n : Name) : String :=
  match Compat.exportSymbol? env n with
  | some symbol => symbol
  | none => if n == `main then "_lean_main" else Compat.symbolStem env n

/-- The `RecordOrigin` of a declaration: its module, that module's package and its source. -/
def recordOrigin (ctx : Context) (decl : Name) : CoreM Value := do
  let some mod := Compat.moduleOf? ctx.env decl | throwError "`{decl}` belongs to no module"
  let package := ctx.modules[mod]? >>= (·.location) |>.map (·.package)
  return obj [("module", BridgeIR.name (LCNFAdapter.moduleName ctx.env mod)),
    ("package", opt (package.map str)), ("source", opt (← sourceRange ctx decl))]

/-! ## The pipeline -/

/-- Turns one request into the `Success` record. -/
def run (request : Protocol.Request) : WorkerM Value := do
  -- The toolchain: the worker must run with the Lean it was built with.
  let some githash ← (IO.getEnv "LEAN_GITHASH" : BaseIO (Option String))
    | fail .project "vorpa-worker must run inside the project's Lake environment (`lake env`)"
  if githash != Lean.githash then
    fail .project (s!"toolchain mismatch: this worker was built with Lean {Lean.versionString} " ++
      s!"({Lean.githash}) but the project's Lake environment provides Lean commit {githash}")
  let sysroot ← liftIO .project "cannot locate the Lean installation" (findSysroot)
  liftIO .project "cannot initialize the Lean search path" (initSearchPath sysroot)
  let ws ← LakeInfo.load request.projectRoot sysroot
  let roots ← match request.roots with
    | .modules modules => pure (modules.map (·.toName))
    | .defaultTargets => LakeInfo.defaultRoots ws.root
  for r in roots do
    if r.isAnonymous then fail .request "a root module name is empty"
  liftIO .adapter "cannot enable initializers" Compat.enableInitializers
  let opts := request.compilerOptions.foldl (fun opts o => Compat.setOption opts o.name.toName o.value)
    ({} : Options)
  let assuranceModules := request.assuranceModules.map (·.toName)
  for m in assuranceModules do
    if m.isAnonymous then fail .request "an assurance module name is empty"
    if roots.contains m then
      fail .request s!"{m} is both a root module and an assurance module; a root module's records are read anyway"
  let env ← liftIO .lean "cannot load the compiled Lean environment of the root modules"
    (Compat.importEnvironment (roots ++ assuranceModules) opts)
  let nodes ← moduleGraph env ws
  let moduleIndex := LCNFAdapter.moduleIndex env
  for r in roots do
    let some i := moduleIndex[r]? | fail .request s!"root module {r} was not loaded"
    unless nodes[i]!.isLocal do fail .request s!"root module {r} is not a module of the project's root package"
  for m in assuranceModules do
    let some i := moduleIndex[m]? | fail .request s!"assurance module {m} was not loaded"
    unless nodes[i]!.location.any (·.origin != .toolchain) do
      fail .request s!"assurance module {m} is not a module of a package of the Lake workspace"
  let packageOf (i : Nat) : Option String := nodes[i]? >>= (·.location) |>.map (·.package)
  let lib ← liftExcept .project "cannot read vorpa's Lean library" (Assurance.findLibrary env packageOf)
  let barriers := (lib.map (·.barriers)).getD #[]
  let linked := LCNFAdapter.linkedPhases env roots (barriers.contains ·)
  if lib.isSome && env.contains `Vorpa.Async.Program.done then
    runCore env opts Interface.checkProgramLayout
  let records := match lib with
    | some lib => Assurance.readRecords env lib
    | none => {}
  let ctx : Context := { request, roots, ws, env, opts, modules := nodes, linked }

  let program ← LCNFAdapter.buildProgram env nodes linked request.exports.declarations
    (BridgeIR.sortNames (records.operations.toArray.map (·.1))) request.runtimeExports
  let closureNames := program.closure.decls.foldl (fun s (d, _) => s.insert d.name) ({} : Std.HashSet Name)

  -- The exports, each with its facade signature, trust and source.
  let (exportNames, errors) := selectExports ctx closureNames
  unless errors.isEmpty do throwThe Failure { diagnostics := errors }
  let mut irIndex := program.closure.index
  let mut facades : Interface.State := {}
  let mut exports : Array Value := #[]
  for n in exportNames do
    let (d, mod, next) ← LCNFAdapter.find irIndex n
    irIndex := next
    let (sig, state) ← runCore env opts (MetaM.run' ((Interface.signature n d.params).run facades))
    facades := state
    let (trustInfo, next) ← trust ctx irIndex program.exportMap n
    irIndex := next
    let source ← runCore env opts (sourceRange ctx n)
    exports := exports.push (obj ([("name", BridgeIR.name n),
      ("module", BridgeIR.name (LCNFAdapter.moduleName env mod)), ("lean_type", str sig.leanType)] ++
      sig.toCbor ++ [("source", opt source), ("trust", trustInfo.toCbor)]))

  -- The externs the program reaches, and the source-level constants behind its code.
  let mut origins : Std.HashSet Name := {}
  let mut externRequirements : Array Value := #[]
  for (d, _) in program.closure.decls do
    let o? := LCNFAdapter.origin env d.name
    if let some o := o? then origins := origins.insert o
    let .extern f entries := Compat.declView d | continue
    let some entry := Compat.cEntry entries | continue
    let mut leanType := Value.null
    let mut source := Value.null
    let mut facade := Value.null
    if let some o := o? then
      if let some ci := env.find? o then
        leanType := str (← runCore env opts (MetaM.run' (Interface.pretty ci.type)))
      source := opt (← runCore env opts (sourceRange ctx o))
      -- An extern whose signature cannot be computed has no facade; the state stays as it was.
      match ← (coreIO env opts (MetaM.run' ((Interface.signature o d.params).run facades)) : IO _) with
      | .ok (sig, state) =>
        facades := state
        facade := obj sig.toCbor
      | .error _ => pure ()
    let operation := o? >>= (records.operations[·]?) |>.map fun op =>
      obj [("facility", BridgeIR.name op.facility)]
    let context := s!"cannot represent compiler declaration '{f}'"
    let params ← liftExcept .adapter context (d.params.mapM BridgeIR.param)
    let result ← liftExcept .adapter context (BridgeIR.irType d.resultType)
    externRequirements := externRequirements.push (obj [("operation", opt operation),
      ("declaration", BridgeIR.name f), ("entry", BridgeIR.externEntry entry), ("lean_type", leanType),
      ("params", arr params), ("result", result), ("source", source), ("facade", facade)])

  let (types, _) ← runCore env opts (MetaM.run' (StateT.run Interface.describePending facades))

  let mut sourceMetadata : Array Value := #[]
  for o in BridgeIR.sortNames origins.toArray do
    if let some source := (← runCore env opts (sourceRange ctx o)) then
      sourceMetadata := sourceMetadata.push (obj [("name", BridgeIR.name o), ("source", source)])

  let files ← inputFiles ws nodes
  let entry ← entryPoint env roots

  let mut symbols : Array Value := #[]
  let native := exportNames ++ LCNFAdapter.runtimeHelpers ++ (if entry matches .null then #[] else #[`main])
  for n in native do
    symbols := symbols.push (obj [("name", BridgeIR.name n), ("symbol", str (nativeSymbol env n))])
  let mut initializers : Array Value := #[]
  for r in roots do
    let some i := moduleIndex[r]? | continue
    let isModule := (Compat.moduleData env)[i]?.any (·.isModule)
    initializers := initializers.push (obj [("module", BridgeIR.name r),
      ("symbol", str (Compat.moduleInitializer env i isModule))])

  let metadataOnly := program.uninitialized.map fun (decl, owner) => Assurance.metadataOnly decl owner
  let assurance ← match lib with
    | none =>
      let empty := arr #[]
      pure (obj [("library", .null), ("specs", empty), ("claims", empty), ("facilities", empty),
        ("operations", empty), ("assumptions", empty), ("roles", empty), ("definitions", empty),
        ("violations", arr (metadataOnly.map (·.toCbor)))])
    | some lib => do
      let inWorkspace (n : Name) : Bool :=
        match Compat.moduleOf? env n >>= (nodes[·]?) >>= (·.location) with
        | some location => location.origin != .toolchain
        | none => false
      let input : Assurance.Input := {
        env, lib, records, closureNames
        exports := exportNames.foldl (·.insert ·) {}
        origin := recordOrigin ctx
        runCore := fun x => coreIO env opts x
        inWorkspace }
      let analysed ← liftIO .adapter "cannot check the assurance records" (Assurance.analyze input)
      let output ← liftExcept .adapter "cannot check the assurance records" analysed
      pure (obj (output.members ++
        [("violations", arr ((output.violations ++ metadataOnly).map (·.toCbor)))]))

  return obj [
    ("root_modules", BridgeIR.names roots),
    ("assurance", assurance),
    ("oracle", obj [("symbols", arr symbols), ("module_initializers", arr initializers)]),
    ("module_graph", arr (nodes.map (·.toCbor))),
    ("input_files", arr (files.map str)),
    ("bir", program.bir),
    ("extern_requirements", arr externRequirements),
    ("source_metadata", arr sourceMetadata),
    ("interface", obj [("exports", arr exports), ("types", arr types)]),
    ("entry_point", entry),
    ("runtime_exports", arr program.runtimeExports)]

/-! ## The entry -/

/-- Answers a decoded request: a response with the success or the failure, written whole. -/
private def answer (request : Protocol.Request) (responsePath : System.FilePath) : IO UInt32 := do
  let payload := match ← (run request).run with
    | .ok success => response (.map #[("success", success)]) #[]
    | .error failure =>
      let kept := if request.maxErrors > 0 && failure.diagnostics.size > request.maxErrors
        then failure.diagnostics.extract 0 request.maxErrors else failure.diagnostics
      response (unitVariant "failure") kept
  match Protocol.encodeFrame Protocol.responseKind payload with
  | .error e =>
    IO.eprintln s!"vorpa-worker: cannot encode the response: {e}"
    return 3
  | .ok frame =>
    Protocol.writeAtomically responsePath frame
    return 0

/-- `vorpa-worker REQUEST_FRAME RESPONSE_FRAME`: 0 when a response was written, 2 for an
invalid request, 3 when the response cannot be encoded. I/O errors end the process. -/
def main (requestPath responsePath : String) : IO UInt32 := do
  let responseFile := System.FilePath.mk responsePath
  -- A response file after the run is always this run's.
  if (← responseFile.pathExists) then IO.FS.removeFile responseFile
  let bytes ← IO.FS.readBinFile requestPath
  match Protocol.decodeFrame Protocol.requestKind bytes >>= Protocol.decodeRequest with
  | .error e =>
    IO.eprintln s!"vorpa-worker: invalid request: {e}"
    return 2
  | .ok request => answer request responseFile

end VorpaWorker.Driver
