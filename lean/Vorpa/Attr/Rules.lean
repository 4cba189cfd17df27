import Lean

/-!
The rules vorpa's attributes apply when they write a record. vorpa's worker applies the same
rules again to every record it reads; the two must agree.
-/

namespace Vorpa.Attr

open Lean

/-- The names vorpa defines in its own namespace `vorpa`. -/
namespace Names

def claimRelations : List String :=
  ["decides", "satisfies", "refines", "preserves", "equals", "roundtrip", "law", "monitors"]

def specKinds : List String := ["relation", "contract", "model", "state", "protocol", "property"]

def roles : List String := ["implementation", "oracle", "monitor", "model"]

end Names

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

/-- Why a kind, identifier, relation or role is refused, or none. Strings of the namespace
`vorpa` must be names vorpa defines; other namespaces belong to the project. -/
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

private def mentions (e : Expr) (n : Name) : Bool :=
  e.getUsedConstants.contains n

private def appArgs? (n : Name) (arity : Nat) (e : Expr) : Option (Array Expr) :=
  if e.isAppOfArity n arity then some e.getAppArgs else none

/-- Why a statement does not have the shape of the relation `vorpa.{r}`, or none. -/
def shapeError (r : String) (statement : Expr) (subjects : List Name) : Option String :=
  let c := conclusion statement
  let mentionsAll (e : Expr) := subjects.all (mentions e)
  let require (ok : Bool) (why : String) := if ok then none else some why
  match r with
  | "decides" =>
    match appArgs? ``Iff 2 c with
    | none => some "it is not an `↔`"
    | some iff =>
      let why := "the left side of its `↔` is not `… = true` mentioning every subject"
      match appArgs? ``Eq 3 iff[0]!.consumeMData with
      | some eq => require (eq[0]!.isConstOf ``Bool && eq[2]!.isConstOf ``Bool.true && mentionsAll eq[1]!) why
      | none => some why
  | "equals" =>
    let why := "it is not an equation whose left side mentions every subject"
    match appArgs? ``Eq 3 c with
    | some eq => require (mentionsAll eq[1]!) why
    | none => some why
  | "roundtrip" =>
    let why := "it is not an equation applying every subject on the left and none on the right"
    match appArgs? ``Eq 3 c with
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

/-- Why the instance `inst` of `Vorpa.Async.Interface op` cannot be served by a host, or
none: an operation field a host cannot supply, or an answer type that is not fixed by the
operation alone. -/
def asyncProblem (op inst : Name) (ctors : List Name) : MetaM (Option String) := do
  for ctor in ctors do
    let ctorType := (← getConstInfo ctor).type
    let problem ← Meta.forallTelescope ctorType fun xs _ => do
      for x in xs do
        let t ← Meta.inferType x
        if (← Meta.isProp t) || (← Meta.isTypeFormerType t) then
          let field ← Meta.ppExpr x
          return some s!"the field {field} of `{ctor}` is a proof or a type, which a host cannot supply"
      let answer := mkAppN (.const `Vorpa.Async.Interface.Ret [])
        #[.const op [], .const inst [], mkAppN (.const ctor []) xs]
      let r ← Meta.whnfD answer
      if r.isAppOf `Vorpa.Async.Interface.Ret then
        return some s!"what `{ctor}` answers does not reduce to a type"
      if xs.any (fun x => r.containsFVar x.fvarId!) then
        let shown ← Meta.ppExpr r
        return some (s!"what `{ctor}` answers, {shown}, depends on its arguments: " ++
          "the type of each operation's answer must be fixed by the operation alone")
      return none
    if problem.isSome then return problem
  return none

end Vorpa.Attr
