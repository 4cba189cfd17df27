/-!
Monitors: executable checks of a property that a program can run on its own inputs and outputs.
-/

namespace Vorpa.Monitor

/-- The monitor `m` accepts only what satisfies `p`. -/
def Sound {α β : Type} (m : α → β → Bool) (p : α → β → Prop) : Prop :=
  ∀ a b, m a b = true → p a b

end Vorpa.Monitor
