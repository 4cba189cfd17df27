import Vorpa

/-!
The names program: its declarations, fields, constructors, parameters, facilities and type
texts carry the reserved words, builtin type names and generated helper names of every host
language, and texts that end comments and strings. Each binding must build it and call it.
-/

namespace Names

/-! Types named like the bindings' type parameters, with fields named like keywords. -/

structure A where
  type : Nat
  self : _root_.String

structure B where
  «constructor» : Nat
  «then» : _root_.String

structure Pair (α β : Type) where
  first : α
  second : β
  a : A
  b : B

def pair {α β : Type} (x : α) (y : β) (a : A) (b : B) : Pair α β := ⟨x, y, a, b⟩
def flip (p : Pair A B) : Pair B A := ⟨p.second, p.first, p.a, p.b⟩
def aField (aType : A) : Nat := aType.type

/-! An enumeration whose type parameter no constructor uses. -/

inductive Color (α : Type) where
  | red
  | green

def paint (c : Color Nat) : Color Nat := c

/-! A structure whose type parameter no field uses. -/

structure Tagged (α : Type) where
  n : Nat
  m : Nat

def tagSum (t : Tagged Nat) : Nat := t.n + t.m

/-! Types named like the languages' builtin and runtime types. -/

structure Array where
  value : Nat
  next : Nat

structure Promise where
  value : Nat
  next : Nat

structure Uint8Array where
  value : Nat
  next : Nat

structure String where
  value : Nat
  next : Nat

structure Obj where
  value : Nat
  next : Nat

structure Result where
  value : Nat
  next : Nat

structure Error where
  value : Nat
  next : Nat

structure Option where
  value : Nat
  next : Nat

def total (a : Array) (p : Promise) (u : Uint8Array) (s : String) (o : Obj) (r : Result)
    (e : Error) (n : Option) : Nat :=
  a.value + p.value + u.value + s.value + o.value + r.value + e.value + n.value

def mkObj (n : Nat) : Obj := ⟨n, n + 1⟩

/-! A type whose name holds what ends comments, strings and lines. (The stand-in's answer also
puts a line feed, a carriage return and U+2028, each before text that reads as code, into it.) -/

structure «Odd */ /* """ ` ${x} \» where
  value : Nat
  next : Nat

def odd (o : «Odd */ /* """ ` ${x} \») : «Odd */ /* """ ` ${x} \» := o

/-! Fields and constructors named like keywords. -/

structure Kw where
  «fn» : Nat
  «func» : Nat
  «def» : Nat
  «class» : Nat
  «default» : Nat
  «match» : Nat
  «None» : Nat
  «nil» : Nat
  «chan» : Nat
  «interface» : Nat
  «impl» : Nat
  «crate» : Nat
  «super» : Nat
  «Self» : Nat
  «prototype» : Nat
  «__proto__» : Nat
  «protocol» : Nat
  «where» : Nat

def kwSum (k : Kw) : Nat := k.fn + k.where

inductive Token where
  | «fn»
  | «class» (n : Nat)
  | «None»
  | «nil» (self : _root_.String)
  | «Self»

def mkClass (n : Nat) : Token := .«class» n

def tokenCount : Token → Nat
  | .«class» n => n
  | _ => 0

/-! Exports named like the languages' methods, keywords, builtin functions and the bindings' own
functions. -/

def «then» (n : Nat) : Nat := n + 1
def «constructor» (n : Nat) : Nat := n + 2
def «type» (n : Nat) : Nat := n + 3
def new (n : Nat) : Nat := n + 4
def load (n : Nat) : Nat := n + 5
def toString (n : Nat) : Nat := n + 6
def main' (n : Nat) : Nat := n + 7
def print (n : Nat) : Nat := n + 8
def len (n : Nat) : Nat := n + 9
def range (n : Nat) : Nat := n + 10
def set (n : Nat) : Nat := n + 11
def iota (n : Nat) : Nat := n + 12
def cap (n : Nat) : Nat := n + 13
def copy (n : Nat) : Nat := n + 14
def delete (n : Nat) : Nat := n + 15

/-! A recursive structure named like Swift's `Task`, with a field named like the storage of a
recursive type's class, and an export whose name starts with a letter beyond ASCII. -/

structure Task where
  vorpa_fields : Nat
  next : Option Task

def makeTask (vorpa_fields : Nat) (next : Option Task) : Task := ⟨vorpa_fields, next⟩
def taskFields (t : Task) : Nat := t.vorpa_fields
def «ünï cödé» (n : Nat) : Nat := n + 16

/-! Parameters named like the bindings' helpers and locals. -/

def helpers (pointType performOp handler self type program L result err args : Nat) : Nat :=
  pointType + performOp + handler + self + type + program + L + result + err + args

/-! A facility whose id ends in `program`, with an operation named across a dot. -/

@[vorpa_facility "names.program"]
def Svc.program : Type := Unit

@[extern "names_svc_get_it", vorpa_operation Svc.program]
opaque Svc.«get.it» (self : @& _root_.String) : IO Nat

@[extern "names_svc_put", vorpa_operation Svc.program]
opaque Svc.put (handler : @& _root_.String) (type : Nat) : IO Unit

def useSvc (handler : _root_.String) (type : Nat) : IO Nat := do
  Svc.put handler type
  return (← Svc.«get.it» handler) + 1

/-! An async facility, and an async export with a parameter named `handler`. -/

inductive Job.Op where
  | wait (handler : Nat)
  | «match» (self : _root_.String)

instance : Vorpa.Async.Interface Job.Op where
  Ret
    | .wait _ => Nat
    | .«match» _ => _root_.String

@[vorpa_facility "names.job"]
def Job.job : Vorpa.Async.Interface Job.Op := inferInstance

def runJob (handler : Nat) (performOp : _root_.String) :
    Vorpa.Async Job.Op (_root_.String × Nat) := do
  let a ← Vorpa.Async.perform (Job.Op.wait handler)
  let b ← Vorpa.Async.perform (Job.Op.«match» performOp)
  return (b, a + 1)

end Names
