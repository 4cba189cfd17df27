/-- A greeting, callable from every host language. -/
def greet (name : String) : String :=
  s!"Hello, {name}!"

/-- Natural-number addition: big numbers cross the boundary unharmed. -/
def add (a b : Nat) : Nat :=
  a + b
