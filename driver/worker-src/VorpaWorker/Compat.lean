import Lean
import Lake

/-!
Every use of a Lean or Lake declaration whose shape is not certain for the pinned toolchain
(leanprover/lean4:v4.34.1) lives here, behind functions and types of the worker's own. The other
modules see only these, so a compile error against a real toolchain is mended in this file.
Each function says which of Lean's declarations it stands on.
-/

namespace VorpaWorker.Compat

open Lean System

/-! ## Compiler IR -/

/-- The text of an IR type as Bridge IR names it; none for the struct and union types, which
the compiler does not produce. Lean calls the irrelevant type `erased` (formerly `irrelevant`)
and declares `float32` after `tobject` and `tagged`/`void` last. -/
def irTypeName? : IR.IRType → Option String
  | .float => some "float"
  | .uint8 => some "uint8"
  | .uint16 => some "uint16"
  | .uint32 => some "uint32"
  | .uint64 => some "uint64"
  | .usize => some "usize"
  | .erased => some "erased"
  | .object => some "object"
  | .tobject => some "tobject"
  | .float32 => some "float32"
  | .struct .. => none
  | .union .. => none
  | .tagged => some "tagged"
  | .void => some "void"

/-- A parameter or field that carries no runtime value. -/
def isErasedOrVoid : IR.IRType → Bool
  | .erased | .void => true
  | _ => false

/-- An IR expression, with variables as their indices. -/
inductive ExprView where
  | ctor (info : IR.CtorInfo) (args : Array IR.Arg)
  | reset (fields : Nat) (var : Nat)
  | reuse (var : Nat) (info : IR.CtorInfo) (updateHeader : Bool) (args : Array IR.Arg)
  | proj (index : Nat) (var : Nat)
  | uproj (index : Nat) (var : Nat)
  | sproj (fields : Nat) (offset : Nat) (var : Nat)
  | fap (function : Name) (args : Array IR.Arg)
  | pap (function : Name) (args : Array IR.Arg)
  | ap (var : Nat) (args : Array IR.Arg)
  | box (ty : IR.IRType) (var : Nat)
  | unbox (var : Nat)
  | num (value : Nat)
  | str (value : String)
  | isShared (var : Nat)

/-- One instruction of an IR function body: a statement with the body that follows it, or the
terminator that ends the block. Case alternatives carry their constructor, none for the
default. -/
inductive Instr where
  | bind (var : Nat) (ty : IR.IRType) (expr : ExprView) (rest : IR.FnBody)
  | join (id : Nat) (params : Array IR.Param) (body : IR.FnBody) (rest : IR.FnBody)
  | set (var : Nat) (index : Nat) (arg : IR.Arg) (rest : IR.FnBody)
  | setTag (var : Nat) (tag : Nat) (rest : IR.FnBody)
  | uset (var : Nat) (index : Nat) (value : Nat) (rest : IR.FnBody)
  | sset (var : Nat) (index : Nat) (offset : Nat) (value : Nat) (ty : IR.IRType) (rest : IR.FnBody)
  | inc (var : Nat) (count : Nat) (checked : Bool) (persistent : Bool) (rest : IR.FnBody)
  | dec (var : Nat) (count : Nat) (checked : Bool) (persistent : Bool) (rest : IR.FnBody)
  | del (var : Nat) (rest : IR.FnBody)
  | case (typeName : Name) (var : Nat) (varTy : IR.IRType) (alts : Array (Option IR.CtorInfo × IR.FnBody))
  | ret (arg : IR.Arg)
  | jmp (id : Nat) (args : Array IR.Arg)
  | unreachable

/-- Stands on `Lean.IR.Expr` as `toIR` builds it: statements bind expressions with `vdecl`. -/
def exprView : IR.Expr → ExprView
  | .ctor i ys => .ctor i ys
  | .reset n x => .reset n x.idx
  | .reuse x i u ys => .reuse x.idx i u ys
  | .proj i x => .proj i x.idx
  | .uproj i x => .uproj i x.idx
  | .sproj n o x => .sproj n o x.idx
  | .fap c ys => .fap c ys
  | .pap c ys => .pap c ys
  | .ap x ys => .ap x.idx ys
  | .box ty x => .box ty x.idx
  | .unbox x => .unbox x.idx
  | .lit (.num n) => .num n
  | .lit (.str s) => .str s
  | .isShared x => .isShared x.idx

/-- Stands on `Lean.IR.FnBody` and `Lean.IR.Alt` (a plain inductive in a mutual block with
`FnBody`; no `mdata` constructor). -/
def view : IR.FnBody → Instr
  | .vdecl x ty e b => .bind x.idx ty (exprView e) b
  | .jdecl j xs v b => .join j.idx xs v b
  | .set x i y b => .set x.idx i y b
  | .setTag x cidx b => .setTag x.idx cidx b
  | .uset x i y b => .uset x.idx i y.idx b
  | .sset x i offset y ty b => .sset x.idx i offset y.idx ty b
  | .inc x n c persistent b => .inc x.idx n c persistent b
  | .dec x n c persistent b => .dec x.idx n c persistent b
  | .del x b => .del x.idx b
  | .case tid x xType cs =>
    .case tid x.idx xType (cs.map fun
      | .ctor info b => (some info, b)
      | .default b => (none, b))
  | .ret y => .ret y
  | .jmp j ys => .jmp j.idx ys
  | .unreachable => .unreachable

/-- The variable an argument passes, none for an erased argument. -/
def argVar? : IR.Arg → Option Nat
  | .var x => some x.idx
  | .erased => none

/-- A compiled declaration: code, or an `@[extern]` declaration with its entries. -/
inductive DeclView where
  | fdecl (name : Name) (body : IR.FnBody) (sorryDep? : Option Name)
  | extern (name : Name) (entries : List ExternEntry)

/-- Stands on `Lean.IR.Decl`, `DeclInfo.sorryDep?` and `ExternAttrData.entries` (which has no
`arity?` any more). -/
def declView : IR.Decl → DeclView
  | .fdecl f _ _ b info => .fdecl f b info.sorryDep?
  | .extern f _ _ ext => .extern f ext.entries

/-- An extern entry. -/
inductive EntryView where
  | adhoc (backend : Name)
  | inline (backend : Name) (pattern : String)
  | standard (backend : Name) (symbol : String)
  | opaqueEntry

/-- Stands on `Lean.ExternEntry`, whose `opaque` constructor took a name in some revisions. -/
def entryView : ExternEntry → EntryView
  | .adhoc b => .adhoc b
  | .inline b p => .inline b p
  | .standard b s => .standard b s
  | .«opaque» .. => .opaqueEntry

/-- The entry Lean's own C emitter selects: the first for the backend `c` or `all`. -/
def cEntry (entries : List ExternEntry) : Option ExternEntry :=
  getExternEntryForAux `c entries

/-- Whether a module's IR holds only the signature of a declaration: an extern whose one entry
is `opaque`, as a `module` file's `.olean` exports a definition whose `.ir` was not loaded. -/
def isOpaqueSignature (d : IR.Decl) : Bool :=
  match declView d with
  | .extern _ [e] => match entryView e with
    | .opaqueEntry => true
    | _ => false
  | _ => false

/-- The module's IR declarations as persisted for execution (`declMapExt.getModuleIREntries`,
available when the environment was imported at the private level). -/
def moduleIREntries (env : Environment) (mod : Nat) : Array IR.Decl :=
  IR.declMapExt.getModuleIREntries env mod

/-- A declaration's IR as Lean's own lookup finds it (`IR.findEnvDecl`): the owning module's
IR entries, then its exported entries, then the environment's own declarations. -/
def findEnvDecl (env : Environment) (n : Name) : Option IR.Decl :=
  IR.findEnvDecl env n

/-! ## Environment, modules and attributes -/

/-- `EnvironmentHeader.moduleNames`, a function now and a field in older revisions. -/
def moduleNames (env : Environment) : Array Name :=
  env.header.moduleNames

/-- The module data, indexed like `moduleNames`. -/
def moduleData (env : Environment) : Array ModuleData :=
  env.header.moduleData

/-- The index of the module that declares a constant (compiler auxiliaries included). -/
def moduleOf? (env : Environment) (n : Name) : Option Nat :=
  (env.getModuleIdxFor? n).map (·.toNat)

/-- Imports compiled modules with their environment extensions and private IR loaded. -/
def importEnvironment (modules : Array Name) (opts : Options) : IO Environment :=
  importModules (modules.map fun m => ({ module := m } : Import)) opts (loadExts := true)
    (level := .private)

/-- Whether a declaration is marked `meta` (compile-time code). -/
def isMarkedMeta (env : Environment) (n : Name) : Bool :=
  Lean.isMarkedMeta env n

/-- Whether a constant is an `initialize` action of type `IO Unit`, builtin or regular. -/
def isIOUnitInitFn (env : Environment) (n : Name) : Bool :=
  Lean.isIOUnitBuiltinInitFn env n || Lean.isIOUnitInitFn env n

/-- The function whose result initialises a constant: the builtin one before the regular one
(`getInitFnNameFor?` looks in that order). -/
def initFnFor? (env : Environment) (n : Name) : Option Name :=
  Lean.getInitFnNameFor? env n

/-- The `@[export]` entries of a module as (declaration, symbol), in declaration order, read
through `getExportNameFor?` for each constant of the module. -/
def exportEntries (env : Environment) (mod : Nat) : Array (Name × String) := Id.run do
  let some data := (moduleData env)[mod]? | return #[]
  let mut out : Array (Name × String) := #[]
  for c in data.constNames do
    if let some sym := getExportNameFor? env c then
      out := out.push (c, sym.toString (escape := false))
  return out

/-- The symbol of an `@[export]` declaration when it is one string component. -/
def exportSymbol? (env : Environment) (n : Name) : Option String :=
  match getExportNameFor? env n with
  | some (.str .anonymous s) => some s
  | _ => none

/-- The C symbol Lean's C back end gives a declaration without an export name
(`getSymbolStem`): its mangled name behind `l_`, or behind `lp_<package>_` for a module of a
Lake package. -/
def symbolStem (env : Environment) (n : Name) : String :=
  getSymbolStem env n

/-- The C symbol of a module's initialisation function for the phases it runs: `runtime` for
a `module` file, `all` for any other. -/
def moduleInitializer (env : Environment) (mod : Nat) (isModule : Bool) : String :=
  mkModuleInitializationFunctionName (moduleNames env)[mod]! (env.getModulePackageByIdx? mod)
    (if isModule then .runtime else .all)

/-- The Lake package id recorded for a module. -/
def modulePackage? (env : Environment) (mod : Nat) : Option String :=
  env.getModulePackageByIdx? mod

/-- Lean's source search path (`LEAN_SRC_PATH` and the toolchain's sources). -/
def sourceSearchPath : IO (List FilePath) :=
  getSrcSearchPath

/-- The file of a module with extension `lean` on a search path. -/
def findModuleSource (sp : List FilePath) (mod : Name) : IO (Option FilePath) :=
  SearchPath.findModuleWithExt sp "lean" mod

/-- Lean options with one more text value. -/
def setOption (opts : Options) (name : Name) (value : String) : Options :=
  opts.setString name value

/-- `enableInitializersExecution` is `unsafe` (and a `BaseIO` action in newer toolchains), so
safe code reaches it through this opaque constant. -/
private unsafe def enableInitializersUnsafe : IO Unit := do
  Lean.enableInitializersExecution

/-- Lets importing run the initialisers of the imported modules. -/
@[implemented_by enableInitializersUnsafe]
opaque enableInitializers : IO Unit

/-! ## Constructor layouts and impure types -/

/-- Where a constructor field lives in the constructor's object. -/
inductive FieldLayout where
  | object (index : Nat)
  | usize (index : Nat)
  | scalar (size : Nat) (offset : Nat) (ty : IR.IRType)
  | erased
  | void
  deriving BEq

def FieldLayout.isErasedOrVoid : FieldLayout → Bool
  | .erased | .void => true
  | _ => false

/-- A constructor's object layout: its tag, object, `usize` and scalar sizes, and one entry
per field. -/
structure CtorLayout where
  cidx : Nat
  size : Nat
  usize : Nat
  ssize : Nat
  fields : Array FieldLayout

/-- The IR type of an impure LCNF type (`Lean.IR.toIRType`). It is a plain function in the 2026
sources; where a toolchain still has it as a `CoreM` action, drop the `pure` here. -/
def irTypeOf (type : Expr) : CoreM IR.IRType :=
  pure (IR.toIRType type)

/-- Stands on `Lean.Compiler.LCNF.getCtorLayout` and `Lean.IR.toIRType` (the compiler's
layout of a constructor, with impure LCNF types for its scalar fields). -/
def ctorLayout (ctor : Name) : CoreM CtorLayout := do
  let layout ← Compiler.LCNF.getCtorLayout ctor
  let mut fields : Array FieldLayout := #[]
  for field in layout.fieldInfo do
    match field with
    | .object i .. => fields := fields.push (FieldLayout.object i)
    | .usize i => fields := fields.push (.usize i)
    | .scalar size offset type => fields := fields.push (.scalar size offset (← irTypeOf type))
    | .erased => fields := fields.push .erased
    | .void => fields := fields.push .void
  return {
    cidx := layout.ctorInfo.cidx, size := layout.ctorInfo.size
    usize := layout.ctorInfo.usize, ssize := layout.ctorInfo.ssize, fields }

/-- The IR type that holds a value of an inductive type (`LCNF.nameToImpureType`, then
`IR.toIRType`). -/
def impureIRType (type : Name) : CoreM IR.IRType := do
  irTypeOf (← Compiler.LCNF.nameToImpureType type)

/-- The constructor and field index that represent a whole value, for a type Lean represents
by one field of its single constructor. -/
def trivialStructure? (type : Name) : CoreM (Option (Name × Nat)) := do
  return (← Compiler.LCNF.hasTrivialImpureStructure? type).map fun info =>
    (info.ctorName, info.fieldIdx)

/-! ## Lake -/

/-- Where a manifest entry's package comes from. -/
inductive ManifestSource where
  | path (dir : FilePath)
  | git (url : String) (rev : String) (subDir? : Option FilePath)

/-- One dependency of the manifest. -/
structure ManifestEntry where
  /-- The package name printed without escaping. -/
  name : String
  /-- The folder of the packages directory that holds a `git` package's checkout. -/
  dirName : String
  src : ManifestSource
  configFile : FilePath

structure Manifest where
  /-- The root package's name printed without escaping. -/
  name : String
  packagesDir? : Option FilePath
  packages : Array ManifestEntry

/-- The root package's name as the manifest file writes it (Lean's escaped name text). Read
from the JSON, since the v4.34 `Lake.Manifest` may no longer carry it. -/
private def manifestRootName (file : FilePath) : IO String := do
  let json ← IO.ofExcept (Json.parse (← IO.FS.readFile file))
  let name ← IO.ofExcept (json.getObjValAs? String "name")
  return name.toName.toString (escape := false)

/-- Stands for Lake's `PackageEntry.prettyName`, which the Lake sources read for this toolchain
do not show: the entry's name printed without escaping. -/
private def entryPrettyName (entry : Lake.PackageEntry) : String :=
  entry.name.toString (escape := false)

/-- Stands for Lake's `PackageEntry.dirName`, which the Lake sources read for this toolchain do
not show: Lake checks a `git` package out into a folder named after the entry. -/
private def entryDirName (entry : Lake.PackageEntry) : String :=
  entry.name.toString (escape := false)

-- The wildcard is redundant where Lake has just `path` and `git`.
set_option match.ignoreUnusedAlts true in
/-- Where a manifest entry's package comes from; an error for a kind of source other than
`path` and `git`, which other lines of Lake have. -/
private def entrySource (file : FilePath) (entry : Lake.PackageEntry) : IO ManifestSource :=
  match entry.src with
  | .path dir => pure (.path dir)
  | .git url rev _ subDir? => pure (.git url rev subDir?)
  | _ => throw (IO.userError (s!"{file}: dependency '{entryPrettyName entry}' has a kind of " ++
    "source other than path and git, which this worker does not support"))

/-- Reads a `lake-manifest.json` with `Lake.Manifest.load?`. -/
def readManifest (file : FilePath) : IO Manifest := do
  let some manifest ← Lake.Manifest.load? file
    | throw (IO.userError s!"{file} does not exist")
  let packages ← manifest.packages.mapM fun entry => do
    return { name := entryPrettyName entry, dirName := entryDirName entry,
             src := ← entrySource file entry, configFile := entry.configFile : ManifestEntry }
  return { name := ← manifestRootName file, packagesDir? := manifest.packagesDir?, packages }

/-- What a default target of the root package roots. -/
inductive TargetRoots where
  | missing
  | modules (roots : Array Name)
  | other

/-- The installations of Elan, Lean and Lake that the running environment names. -/
def findInstallations :
    BaseIO (Option Lake.ElanInstall × Option Lake.LeanInstall × Option Lake.LakeInstall) :=
  Lake.findInstall?

/-- The Lake environment of those installations. -/
def lakeEnv (lake : Lake.LakeInstall) (lean : Lake.LeanInstall) (elan? : Option Lake.ElanInstall) :
    EIO String Lake.Env :=
  Lake.Env.compute lake lean elan?

/-- The root package's default targets, in declaration order, each with the modules it roots,
from the package's configuration loaded by Lake alone (`loadWorkspaceRoot` with a `LoadConfig`
of `lakeEnv` and `wsDir`, run with an empty log); dependencies are neither resolved nor read.
When the configuration does not load, the lines of Lake's log. -/
def defaultTargets (env : Lake.Env) (dir : FilePath) :
    BaseIO (Except (Array String) (Array (Name × TargetRoots))) := do
  let config : Lake.LoadConfig := { lakeEnv := env, wsDir := dir }
  let (ws?, log) ← Lake.ELogT.run? (Lake.loadWorkspaceRoot config) {}
  let some ws := ws? | return .error (log.entries.map (·.toString))
  let pkg := ws.root
  return .ok <| pkg.defaultTargets.map fun target =>
    let roots := match pkg.findTargetDecl? target with
      | none => TargetRoots.missing
      | some decl =>
        match decl.leanLibConfig?, decl.leanExeConfig? with
        | some lib, _ => .modules lib.roots
        | none, some exe => .modules #[exe.root]
        | none, none => .other
    (target, roots)

end VorpaWorker.Compat
