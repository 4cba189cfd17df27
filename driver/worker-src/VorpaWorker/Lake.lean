import Lean
import VorpaWorker.Cbor
import VorpaWorker.Diagnostics
import VorpaWorker.Compat

/-!
A read-only view of the project's Lake workspace: the packages of the locked manifest, where
they lie, and where each source file belongs. Nothing is updated, fetched or rewritten: a
dependency that is not on disk is an error.
-/

namespace VorpaWorker.LakeInfo

open Lean System VorpaWorker.Cbor

inductive PackageOrigin where
  /-- The workspace root: the project being built. -/
  | root
  /-- A dependency on a local directory, as the manifest writes it. -/
  | path (dir : String)
  /-- A locked remote dependency. -/
  | git (url : String) (rev : String)
  /-- The Lean toolchain itself. -/
  | toolchain
  deriving Inhabited, BEq

/-- Whether edits at this location must make the generated code be rebuilt. -/
def PackageOrigin.isEditable : PackageOrigin → Bool
  | .root | .path _ => true
  | .git .. | .toolchain => false

def PackageOrigin.toCbor : PackageOrigin → Value
  | .root => unitVariant "root"
  | .path dir => variant "path" [("dir", str dir)]
  | .git url rev => variant "git" [("url", str url), ("rev", str rev)]
  | .toolchain => unitVariant "toolchain"

structure Package where
  name : String
  dir : FilePath
  origin : PackageOrigin
  configFile : Option FilePath

structure Workspace where
  root : FilePath
  /-- The root first, then one per manifest entry in manifest order. -/
  packages : Array Package
  manifestFile : FilePath
  lakefile : FilePath
  /-- The toolchain's own sources (`Init`, `Std`, `Lean`, `Lake`). -/
  sysrootSrc : FilePath

/-- A source file relative to the package that owns it; `absolute` never leaves the worker. -/
structure SourceLocation where
  package : String
  origin : PackageOrigin
  path : String
  absolute : FilePath
  deriving Inhabited

def SourceLocation.toCbor (l : SourceLocation) : Value :=
  obj [("package", str l.package), ("origin", l.origin.toCbor), ("path", str l.path)]

/-- The real path of a path that exists; any other path unchanged. -/
private def canonical (p : FilePath) : IO FilePath := do
  if (← p.pathExists) then IO.FS.realPath p else pure p

/-- The components of a path below a base, compared whole; none outside it. -/
def relativeTo? (base path : FilePath) : Option (List String) :=
  let b := base.components.filter (· != "")
  let p := path.components.filter (· != "")
  if b.isPrefixOf p then some (p.drop b.length) else none

/-- Reads the workspace of a project root from its manifest, without loading any
configuration. -/
def load (projectRoot sysroot : FilePath) : WorkerM Workspace := do
  let root ← liftIO .project "cannot resolve project root" (canonical projectRoot)
  let manifestFile := root / "lake-manifest.json"
  unless (← manifestFile.pathExists) do
    fail .project
      "the Lake project has no lake-manifest.json; run `lake update` once and commit the manifest"
  let manifest ← liftIO .project "cannot read lake-manifest.json" (Compat.readManifest manifestFile)
  let lakefile ←
    if (← (root / "lakefile.lean").pathExists) then pure (root / "lakefile.lean")
    else if (← (root / "lakefile.toml").pathExists) then pure (root / "lakefile.toml")
    else fail .project "the Lake project has neither lakefile.lean nor lakefile.toml"
  let packagesDir := match manifest.packagesDir? with
    | some dir => root / dir
    | none => root / ".lake" / "packages"
  let mut packages : Array Package :=
    #[{ name := manifest.name, dir := root, origin := .root, configFile := some lakefile }]
  for entry in manifest.packages do
    let (dir, origin) := match entry.src with
      | .path dir => (root / dir, PackageOrigin.path dir.toString)
      | .git url rev subDir? =>
        let base := packagesDir / entry.dirName
        let checkout := match subDir? with
          | some sub => base / sub
          | none => base
        (checkout, PackageOrigin.git url rev)
    unless (← dir.pathExists) do
      fail .project (s!"Lake dependency '{entry.name}' is not materialized at {dir}; " ++
        "run `lake update` (or `cargo vorpa setup`) explicitly — builds never fetch dependencies")
    let dir ← liftIO .project "cannot resolve package directory" (canonical dir)
    packages := packages.push { name := entry.name, dir, origin, configFile := some (dir / entry.configFile) }
  let sysrootSrc ←
    liftIO .project "cannot resolve the toolchain source directory" (canonical (sysroot / "src" / "lean"))
  return { root, packages, manifestFile, lakefile, sysrootSrc }

/-- The root modules of the root package's default targets, in order, each once. Lake loads
the root package's configuration; dependencies are neither resolved nor updated. -/
def defaultRoots (root : FilePath) : WorkerM (Array Name) := do
  let (elan?, lean?, lake?) ← (Compat.findInstallations : BaseIO _)
  let some lean := lean? | fail .project "cannot locate the Lean installation of the Lake environment"
  let some lake := lake? | fail .project "cannot locate the Lake installation of the Lake environment"
  let env ← match ← (EIO.toBaseIO (Compat.lakeEnv lake lean elan?) : BaseIO _) with
    | .ok env => pure env
    | .error e => fail .project s!"cannot compute the Lake environment: {e}"
  let targets ← match ← (Compat.defaultTargets env root : BaseIO _) with
    | .ok targets => pure targets
    | .error lines =>
      fail .project ("Lake cannot load the project's configuration:\n" ++ "\n".intercalate lines.toList)
  if targets.isEmpty then
    fail .request
      "the Lake package declares no default targets (`defaultTargets`); name the root modules explicitly"
  let mut roots : Array Name := #[]
  for (target, found) in targets do
    match found with
    | .missing => fail .project s!"default target '{target}' is not a target of the package"
    | .other =>
      fail .request
        s!"default target '{target}' is neither a Lean library nor a Lean executable; name the root modules explicitly"
    | .modules modules =>
      for m in modules do
        unless roots.contains m do roots := roots.push m
  return roots

/-- Where a file belongs: the deepest package directory that holds it, where files below a
`.lake` folder count only for a `git` package (build output and checkouts are no package's
sources); else the toolchain's sources; else nowhere. -/
def Workspace.locate (ws : Workspace) (file : FilePath) : Option SourceLocation := Id.run do
  let mut best : Option (Nat × SourceLocation) := none
  for pkg in ws.packages do
    let some rel := relativeTo? pkg.dir file | continue
    let depth := pkg.dir.components.length
    let deeper := match best with
      | none => true
      | some (bestDepth, _) => bestDepth < depth
    let ownSource := rel.head? != some ".lake" || (pkg.origin matches .git ..)
    if deeper && ownSource then
      best := some (depth,
        { package := pkg.name, origin := pkg.origin, path := "/".intercalate rel, absolute := file })
  if let some (_, location) := best then return some location
  if let some rel := relativeTo? ws.sysrootSrc file then
    return some { package := "lean", origin := .toolchain, path := "/".intercalate rel, absolute := file }
  return none

/-- A file's "/"-separated path relative to the project root, with ".." where it lies outside. -/
def Workspace.inputPath (ws : Workspace) (file : FilePath) : WorkerM String := do
  let file ← liftIO .project "cannot resolve input file" (canonical file)
  if let some rel := relativeTo? ws.root file then return "/".intercalate rel
  let root := ws.root.components.filter (· != "")
  let parts := file.components.filter (· != "")
  let common := ((root.zip parts).takeWhile fun (a, b) => a == b).length
  -- Only Windows has paths that share no directory (another drive); on POSIX every absolute
  -- path shares the root directory.
  if common == 0 && System.Platform.isWindows then
    fail .project s!"input file {file} shares no directory with the project root"
  return "/".intercalate (List.replicate (root.length - common) ".." ++ parts.drop common)

end VorpaWorker.LakeInfo
