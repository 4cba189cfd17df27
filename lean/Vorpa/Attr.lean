import Lean
import Vorpa.Registry
import Vorpa.Async
import Vorpa.Attr.Rules

/-!
The six attributes with which a project registers its assurance records:

* `@[vorpa_spec "ns.kind"]` on a definition or proposition that claims cite;
* `@[vorpa_claim "ns.relation" subject… using spec…]` on a theorem that states the relation
  about the subjects (definitions the program runs), citing the specs;
* `@[vorpa_facility "ns.id"]` on what the host provides, or on an instance of
  `Vorpa.Async.Interface Op` for an async facility whose operations are `Op`'s constructors;
* `@[vorpa_operation Facility]` on an `@[extern]` declaration (put it after `extern`);
* `@[vorpa_assumption Facility]` on a proposition the claims assume of a facility;
* `@[vorpa_role "ns.role"]` on any declaration.

Each writes the record constant `<declaration>._vorpa_<kind>` and refuses what vorpa would
refuse. This module is needed only while a project is compiled: vorpa never links it.
-/

namespace Vorpa.Attr

open Lean Meta

syntax (name := vorpa_spec) "vorpa_spec " str : attr
syntax (name := vorpa_claim) "vorpa_claim " str (ppSpace ident)+ (" using" (ppSpace ident)+)? : attr
syntax (name := vorpa_facility) "vorpa_facility " str : attr
syntax (name := vorpa_operation) "vorpa_operation " ident : attr
syntax (name := vorpa_assumption) "vorpa_assumption " ident : attr
syntax (name := vorpa_role) "vorpa_role " str : attr

/-! The values are written in the one form the worker decodes: names from `Lean.Name`'s
constructors, lists and options at universe zero over `Lean.Name`, literal nodes. -/

private def nameType : Expr := .const ``Lean.Name []

def quoteName : Name → Expr
  | .anonymous => .const ``Lean.Name.anonymous []
  | .str p s => mkApp2 (.const ``Lean.Name.str []) (quoteName p) (.lit (.strVal s))
  | .num p k => mkApp2 (.const ``Lean.Name.num []) (quoteName p) (.lit (.natVal k))

def quoteNames (names : List Name) : Expr :=
  names.foldr (fun n tail => mkApp3 (.const ``List.cons [.zero]) nameType (quoteName n) tail)
    (mkApp (.const ``List.nil [.zero]) nameType)

def quoteOptionName : Option Name → Expr
  | none => mkApp (.const ``Option.none [.zero]) nameType
  | some n => mkApp2 (.const ``Option.some [.zero]) nameType (quoteName n)

/-- Adds `<decl>._vorpa_<kind>`, the record structure's constructor applied to the fields. -/
def writeRecord (decl : Name) (kind : String) (structure_ : Name) (fields : Array Expr) : CoreM Unit := do
  let name := decl.str s!"_vorpa_{kind}"
  addDecl <| .defnDecl {
    name, levelParams := [], type := .const structure_ []
    value := mkAppN (.const (structure_ ++ `mk) []) fields
    hints := .abbrev, safety := .safe, all := [name] }

private def check (problem : Option String) : CoreM Unit := do
  if let some why := problem then throwError why

private def stringArg (stx : Syntax) : CoreM String := do
  match stx[1].isStrLit? with
  | some s => return s
  | none => throwError "expected a string literal"

private def hasRecord (n : Name) (kind : String) : CoreM Bool :=
  return (← getEnv).contains (n.str s!"_vorpa_{kind}")

private def facilityArg (stx : Syntax) : CoreM Name := do
  let facility ← realizeGlobalConstNoOverload stx[1]
  unless (← hasRecord facility "facility") do
    throwError "`{facility}` is not a facility; mark it with `@[vorpa_facility \"ns.id\"]` first"
  return facility

initialize registerBuiltinAttribute {
  name := `vorpa_spec
  descr := "registers a spec with vorpa"
  add := fun decl stx _ => do
    let kind ← stringArg stx
    check (kindProblem "spec kind" kind Names.specKinds)
    writeRecord decl "spec" ``Registry.Spec #[quoteName decl, .lit (.strVal kind)]
}

initialize registerBuiltinAttribute {
  name := `vorpa_claim
  descr := "registers a claim with vorpa: the theorem states a relation about definitions"
  add := fun decl stx _ => do
    let relation ← stringArg stx
    check (kindProblem "claim relation" relation Names.claimRelations)
    let some (.thmInfo evidence) := (← getEnv).find? decl
      | throwError "the evidence of a claim must be a theorem; `{decl}` is not"
    let statement := evidence.type
    let subjects ← stx[2].getArgs.toList.mapM realizeGlobalConstNoOverload
    let specs ← (stx[3].getArgs.toList.drop 1).flatMap (·.getArgs.toList) |>.mapM
      realizeGlobalConstNoOverload
    for s in subjects do
      if let some (.thmInfo _) := (← getEnv).find? s then
        throwError "the claim of `{decl}` is about the theorem `{s}`; a claim is about definitions a program runs"
      unless statement.getUsedConstants.contains s do
        throwError "the statement of `{decl}` does not mention its subject `{s}`"
    for s in specs do
      unless (← hasRecord s "spec") do
        throwError "the claim of `{decl}` cites `{s}`, which is not a registered spec"
      unless statement.getUsedConstants.contains s do
        throwError "the statement of `{decl}` does not mention its spec `{s}`"
    if let ["vorpa", r] := relation.splitOn "." then
      if let some why := shapeError r statement subjects then
        throwError "`{decl}` does not state a `{relation}` claim: {why}"
    writeRecord decl "claim" ``Registry.Claim
      #[quoteName decl, .lit (.strVal relation), quoteNames subjects, quoteNames specs]
}

initialize registerBuiltinAttribute {
  name := `vorpa_facility
  descr := "registers a facility that the host provides with vorpa"
  add := fun decl stx _ => do
    let id ← stringArg stx
    check (kindProblem "facility identifier" id [])
    let info ← getConstInfo decl
    -- An instance of `Vorpa.Async.Interface Op` is an async facility over `Op`.
    let async ← match info.type with
      | .app (.const ``Vorpa.Async.Interface []) (.const op []) => do
        let some (.inductInfo ops) := (← getEnv).find? op
          | throwError "the operations of the async facility `{decl}`, `{op}`, are not an inductive type"
        unless ops.numParams == 0 && ops.numIndices == 0 do
          throwError "the operations of the async facility `{decl}`, `{op}`, have parameters or indices"
        if let some why := (← MetaM.run' (asyncProblem op decl ops.ctors)) then
          throwError "the async facility `{decl}`: {why}"
        pure (some op)
      | _ => pure none
    writeRecord decl "facility" ``Registry.Facility #[quoteName decl, .lit (.strVal id), quoteOptionName async]
}

initialize registerBuiltinAttribute {
  name := `vorpa_operation
  descr := "registers an `@[extern]` declaration as an operation of a facility with vorpa"
  applicationTime := .afterCompilation
  add := fun decl stx _ => do
    let facility ← facilityArg stx
    let env ← getEnv
    let entry? := do
      let data ← getExternAttrData? env decl
      getExternEntryForAux `c data.entries
    if entry?.isNone then
      throwError "the operation `{decl}` is not an `@[extern]` declaration with an entry for C"
    writeRecord decl "operation" ``Registry.Operation #[quoteName decl, quoteName facility]
}

initialize registerBuiltinAttribute {
  name := `vorpa_assumption
  descr := "registers a proposition that claims assume of a facility with vorpa"
  add := fun decl stx _ => do
    let facility ← facilityArg stx
    let type := (← getConstInfo decl).type
    let isProposition ← MetaM.run' <| forallTelescopeReducing type fun _ body => do
      return (← whnfD body).isProp
    unless isProposition do throwError "the assumption `{decl}` is not a proposition"
    writeRecord decl "assumption" ``Registry.Assumption #[quoteName decl, quoteName facility]
}

initialize registerBuiltinAttribute {
  name := `vorpa_role
  descr := "registers the role a declaration plays with vorpa"
  add := fun decl stx _ => do
    let role ← stringArg stx
    check (kindProblem "role" role Names.roles)
    writeRecord decl "role" ``Registry.Role #[quoteName decl, .lit (.strVal role)]
}

end Vorpa.Attr
