/-! Recursive types of each shape through which the Rust facade's values nest: an array, a
list, two types that hold each other, an option of a generic type, and a structure that Lean
represents as its one field, an array or a list. Each function gives its argument back, so a deep value
crosses both ways without Lean recursing over it. -/

inductive Rose where
  | node (value : Nat) (children : Array Rose)

inductive Chain where
  | link (value : Nat) (next : List Chain)

mutual
inductive Even where
  | zero
  | succ (n : Odd)

inductive Odd where
  | succ (n : Even) (tag : Nat)
end

inductive Spine (α : Type) where
  | tip (a : α)
  | more (a : α) (rest : Option (Spine α))

structure Bush where
  branches : Array Bush

structure Hedge where
  rows : List Hedge

def roseId (r : Rose) : Rose := r
def chainId (c : Chain) : Chain := c
def evenId (e : Even) : Even := e
def spineId {α : Type} (s : Spine α) : Spine α := s
def bushId (b : Bush) : Bush := b
def hedgeId (h : Hedge) : Hedge := h

/-! An IO action held as a value, not run: the facade passes it as a handle of its Lean type. -/

def later (n : Nat) : Option (IO Nat) := some (pure n)
def runAction (a : IO Nat) : IO Nat := a
