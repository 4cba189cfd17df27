import Lean
import VorpaWorker.Cbor
import VorpaWorker.Compat

/-!
Bridge IR writers: names, types, parameters, extern entries and the blocks of compiled
functions, as the tool's readers expect them. Straight-line code becomes a block: statements
closed by one terminator.
-/

namespace VorpaWorker.BridgeIR

open Lean VorpaWorker.Cbor

/-- The Bridge IR version. -/
def version : Nat := 3

/-- A name's escaped text: the identity of a declaration or module, and its sort key. -/
def nameString (n : Name) : String :=
  n.toString

def name (n : Name) : Value :=
  str (nameString n)

/-- The array ordered by a text key, code point by code point. -/
def sortByText {α : Type} [Inhabited α] (xs : Array α) (key : α → String) : Array α :=
  xs.qsort fun a b => key a < key b

private def dropRepeats {α : Type} [BEq α] (xs : Array α) : Array α :=
  xs.foldl (fun out x => if out.back? == some x then out else out.push x) #[]

/-- The names ordered by their text, each once. -/
def sortNames (xs : Array Name) : Array Name :=
  dropRepeats (sortByText xs nameString)

/-- The texts in order, each once. -/
def sortTexts (xs : Array String) : Array String :=
  dropRepeats (sortByText xs id)

def names (xs : Array Name) : Value :=
  arr (xs.map name)

def irType (ty : IR.IRType) : Except String Value :=
  match Compat.irTypeName? ty with
  | some text => .ok (unitVariant text)
  | none => .error
    "IR struct/union types are not produced by the Lean 4.34.1 compiler and are rejected by this adapter"

def param (p : IR.Param) : Except String Value := do
  return obj [("var", nat p.x.idx), ("ty", ← irType p.ty), ("borrow", .bool p.borrow)]

def externEntry (e : ExternEntry) : Value :=
  match Compat.entryView e with
  | .adhoc backend => variant "adhoc" [("backend", name backend)]
  | .inline backend pattern => variant "inline" [("backend", name backend), ("pattern", str pattern)]
  | .standard backend symbol => variant "standard" [("backend", name backend), ("symbol", str symbol)]
  | .opaqueEntry => unitVariant "opaque"

def ctorInfo (i : IR.CtorInfo) : Value :=
  obj [("name", name i.name), ("tag", nat i.cidx), ("size", nat i.size), ("usize", nat i.usize),
    ("ssize", nat i.ssize)]

def arg (a : IR.Arg) : Value :=
  match Compat.argVar? a with
  | some x => .map #[("var", nat x)]
  | none => unitVariant "erased"

def args (ys : Array IR.Arg) : Value :=
  arr (ys.map arg)

def expr : Compat.ExprView → Except String Value
  | .ctor i ys => .ok (variant "ctor" [("info", ctorInfo i), ("args", args ys)])
  | .reset n x => .ok (variant "reset" [("fields", nat n), ("var", nat x)])
  | .reuse x i u ys =>
    .ok (variant "reuse" [("var", nat x), ("info", ctorInfo i), ("update_header", .bool u), ("args", args ys)])
  | .proj i x => .ok (variant "proj" [("index", nat i), ("var", nat x)])
  | .uproj i x => .ok (variant "uproj" [("index", nat i), ("var", nat x)])
  | .sproj n o x => .ok (variant "sproj" [("fields", nat n), ("offset", nat o), ("var", nat x)])
  | .fap c ys => .ok (variant "fap" [("function", name c), ("args", args ys)])
  | .pap c ys => .ok (variant "pap" [("function", name c), ("args", args ys)])
  | .ap x ys => .ok (variant "ap" [("var", nat x), ("args", args ys)])
  | .box ty x => do return variant "box" [("ty", ← irType ty), ("var", nat x)]
  | .unbox x => .ok (variant "unbox" [("var", nat x)])
  | .num n => .ok (.map #[("lit", .map #[("num", str (toString n))])])
  | .str s => .ok (.map #[("lit", .map #[("str", str s)])])
  | .isShared x => .ok (variant "is_shared" [("var", nat x)])

/-- The variable indices a body binds (its join points' parameters included) and its
join-point indices in order of appearance, added to `acc`, with the largest index seen. -/
partial def bodyIndices (acc : Std.HashSet Nat × Array Nat × Nat) (body : IR.FnBody) :
    Std.HashSet Nat × Array Nat × Nat :=
  match Compat.view body with
  | .bind x _ _ rest =>
    let (vars, joins, top) := acc
    bodyIndices (vars.insert x, joins, max top x) rest
  | .join j ps b rest =>
    let (vars, joins, top) := acc
    let vars := ps.foldl (fun s p => s.insert p.x.idx) vars
    let top := ps.foldl (fun t p => max t p.x.idx) (max top j)
    bodyIndices (bodyIndices (vars, joins.push j, top) b) rest
  | .set _ _ _ rest | .setTag _ _ rest | .uset _ _ _ rest | .sset _ _ _ _ _ rest
  | .inc _ _ _ _ rest | .dec _ _ _ _ rest | .del _ rest => bodyIndices acc rest
  | .case _ _ _ alts => alts.foldl (fun acc alt => bodyIndices acc alt.2) acc
  | .ret _ | .jmp _ _ | .unreachable => acc

/-- New numbers for the join points of a declaration that are numbered like one of its
variables: Bridge IR has one space of indices per declaration, while Lean from v4.36 numbers
join points apart from variables. The others keep Lean's numbers, so the text still matches
Lean's printout; the new numbers follow the largest index in use. -/
def joinPointNumbers (params : Array IR.Param) (body : IR.FnBody) : Std.HashMap Nat Nat := Id.run do
  let vars : Std.HashSet Nat := params.foldl (fun s p => s.insert p.x.idx) {}
  let top := params.foldl (fun t p => max t p.x.idx) 0
  let (vars, joins, top) := bodyIndices (vars, #[], top) body
  let mut next := top + 1
  let mut renumbered : Std.HashMap Nat Nat := {}
  for j in joins do
    if vars.contains j && !renumbered.contains j then
      renumbered := renumbered.insert j next
      next := next + 1
  return renumbered

mutual

/-- The block of a function body: its statements up to the first terminator; `jps` renumbers
join points (`joinPointNumbers`). -/
partial def block (jps : Std.HashMap Nat Nat) (body : IR.FnBody) : Except String Value := do
  let mut stmts : Array Value := #[]
  let mut cur := body
  repeat
    match Compat.view cur with
    | .bind x ty e rest =>
      stmts := stmts.push (variant "let" [("var", nat x), ("ty", ← irType ty), ("expr", ← expr e)])
      cur := rest
    | .join j ps b rest =>
      let ps ← ps.mapM param
      stmts := stmts.push
        (variant "join" [("id", nat (jps.getD j j)), ("params", arr ps), ("body", ← block jps b)])
      cur := rest
    | .set x i y rest =>
      stmts := stmts.push (variant "set" [("var", nat x), ("index", nat i), ("arg", arg y)])
      cur := rest
    | .setTag x tag rest =>
      stmts := stmts.push (variant "set_tag" [("var", nat x), ("tag", nat tag)])
      cur := rest
    | .uset x i y rest =>
      stmts := stmts.push (variant "uset" [("var", nat x), ("index", nat i), ("value", nat y)])
      cur := rest
    | .sset x i o y ty rest =>
      stmts := stmts.push (variant "sset"
        [("var", nat x), ("index", nat i), ("offset", nat o), ("value", nat y), ("ty", ← irType ty)])
      cur := rest
    | .inc x n c p rest =>
      stmts := stmts.push (variant "inc"
        [("var", nat x), ("count", nat n), ("checked", .bool c), ("persistent", .bool p)])
      cur := rest
    | .dec x n c p rest =>
      stmts := stmts.push (variant "dec"
        [("var", nat x), ("count", nat n), ("checked", .bool c), ("persistent", .bool p)])
      cur := rest
    | .del x rest =>
      stmts := stmts.push (variant "del" [("var", nat x)])
      cur := rest
    | _ => break
  return obj [("stmts", arr stmts), ("terminator", ← terminator jps cur)]

/-- The terminator that closes a block. -/
partial def terminator (jps : Std.HashMap Nat Nat) (body : IR.FnBody) : Except String Value :=
  match Compat.view body with
  | .case tid x xty alts => do
    let alts ← alts.mapM (alt jps)
    return variant "case"
      [("type_name", name tid), ("var", nat x), ("var_ty", ← irType xty), ("alts", arr alts)]
  | .ret y => .ok (variant "ret" [("arg", arg y)])
  | .jmp j ys => .ok (variant "jmp" [("id", nat (jps.getD j j)), ("args", args ys)])
  | .unreachable => .ok (unitVariant "unreachable")
  | _ => .error "internal error: non-terminal IR instruction in terminator position"

/-- A case alternative: a constructor's, or the default. -/
partial def alt (jps : Std.HashMap Nat Nat) : Option IR.CtorInfo × IR.FnBody → Except String Value
  | (some info, b) => do return variant "ctor" [("info", ctorInfo info), ("body", ← block jps b)]
  | (none, b) => do return variant "default" [("body", ← block jps b)]

end

end VorpaWorker.BridgeIR
