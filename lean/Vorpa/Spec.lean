/-!
The relations that claims state. vorpa checks a claim's statement against its relation by
these names and the positions of their arguments.
-/

namespace Vorpa.Spec

universe u

/-- What a function promises: for every input that satisfies `pre`, its result and the input
satisfy `post`. -/
structure Contract (α β : Type) where
  pre : α → Prop
  post : α → β → Prop

/-- `f` keeps the contract `c`. -/
def Satisfies {α β : Type} (f : α → β) (c : Contract α β) : Prop :=
  ∀ a, c.pre a → c.post a (f a)

/-- `f` keeps the contract `c` whenever it succeeds. -/
def SatisfiesExcept {α β ε : Type} (f : α → Except ε β) (c : Contract α β) : Prop :=
  ∀ a b, c.pre a → f a = .ok b → c.post a b

/-- `impl` is one of the implementations that `spec` allows. -/
def Refines {α : Sort u} (impl : α) (spec : α → Prop) : Prop :=
  spec impl

/-- A state machine: an invariant on its states and the steps it allows, from a state and an
input to the next state and an output. -/
structure StateSpec (State Input Output : Type) where
  inv : State → Prop
  step : State → Input → State × Output → Prop

/-- `exec` keeps the invariant. -/
def StateSpec.Preserves {State Input Output : Type} (s : StateSpec State Input Output)
    (exec : State → Input → State × Output) : Prop :=
  ∀ st i, s.inv st → s.inv (exec st i).1

/-- `exec` takes only steps the machine allows, and keeps the invariant. -/
def StateSpec.Implements {State Input Output : Type} (s : StateSpec State Input Output)
    (exec : State → Input → State × Output) : Prop :=
  ∀ st i, s.inv st → s.step st i (exec st i) ∧ s.inv (exec st i).1

end Vorpa.Spec
