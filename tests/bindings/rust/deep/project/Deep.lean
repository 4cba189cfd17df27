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

/-! Shapes whose deep parts wait in neither a box nor a container's elements: an option or an
Except holding a container of the type, a structure that is a pair, a type held in another
type's argument; and types without a constructor of no fields, held in a box or a pair, or with
one, held in a pair or an Except. -/

inductive Grove where
  | grove (rows : Option (List Grove)) (size : Nat)

inductive Attempt where
  | attempt (tag : Nat) (next : Except String (Array Attempt))

structure Pile where
  parts : Nat × Array Pile

structure Tagged (α : Type) where
  tag : Nat
  item : α

inductive Crate where
  | crate (inner : Tagged (Array Crate)) (size : Nat)

structure Sack where
  inner : Tagged (Array Sack)

inductive Tree (α : Type) where
  | leaf (a : α)
  | node (l r : Tree α)

inductive Braid (α : Type) where
  | last (a : α)
  | braid (p : Nat × Braid α)

inductive Knot where
  | tie
  | knot (p : Nat × Knot)

inductive Trial where
  | start
  | trial (next : Except String Trial)

def roseId (r : Rose) : Rose := r
def chainId (c : Chain) : Chain := c
def evenId (e : Even) : Even := e
def spineId {α : Type} (s : Spine α) : Spine α := s
def bushId (b : Bush) : Bush := b
def hedgeId (h : Hedge) : Hedge := h
def groveId (g : Grove) : Grove := g
def attemptId (a : Attempt) : Attempt := a
def pileId (p : Pile) : Pile := p
def crateId (c : Crate) : Crate := c
def sackId (s : Sack) : Sack := s
def treeId {α : Type} (t : Tree α) : Tree α := t
def braidId {α : Type} (b : Braid α) : Braid α := b
def knotId (k : Knot) : Knot := k
def trialId (t : Trial) : Trial := t

/-! An IO action held as a value, not run: the facade passes it as a handle of its Lean type. -/

def later (n : Nat) : Option (IO Nat) := some (pure n)
def runAction (a : IO Nat) : IO Nat := a
