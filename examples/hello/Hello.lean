/-- Natural-number addition: big numbers cross the boundary unharmed. -/
def add (a b : Nat) : Nat :=
  a + b
