/-!
The records that vorpa's attributes write beside the declarations they mark, one constant
`<declaration>._vorpa_<kind>` per record. vorpa's worker reads them by these names and field
orders, in the one canonical form the attributes write; change them only together with the
worker.
-/

namespace Vorpa.Registry

/-- The record format the attributes write. A literal, so that the worker reads it without
evaluating anything. -/
def schemaVersion : Nat := nat_lit 1

/-- A spec: a definition or proposition that claims cite. -/
structure Spec where
  decl : Lean.Name
  kind : String

/-- A claim: the theorem `evidence` states `relation` about the definitions `subjects`,
citing the specs `specs`. -/
structure Claim where
  evidence : Lean.Name
  relation : String
  subjects : List Lean.Name
  specs : List Lean.Name

/-- A facility the host provides; `async` names the operation type of an async facility. -/
structure Facility where
  decl : Lean.Name
  id : String
  async : Option Lean.Name

/-- An `@[extern]` declaration that is an operation of a facility. -/
structure Operation where
  decl : Lean.Name
  facility : Lean.Name

/-- A proposition that claims assume of a facility. -/
structure Assumption where
  decl : Lean.Name
  facility : Lean.Name

/-- The role a declaration plays. -/
structure Role where
  decl : Lean.Name
  role : String

end Vorpa.Registry
