/-!
Async programs: Lean code that runs by asking its host. The host serves the operations of an
inductive type `Op`; `Interface.Ret` gives the type of each operation's answer. vorpa's runtime
reads a `Program` by its constructors' tags and fields, so their order and fields are fixed.
-/

namespace Vorpa.Async

/-- The operations a host serves, with the type of each answer. -/
class Interface (Op : Type) where
  Ret : Op → Type

/-- A program that is done with its result, or that asks the host an operation and goes on
with the answer. -/
inductive Program (Op : Type) [Interface Op] (α : Type) : Type where
  | done (result : α)
  | call (op : Op) (next : Interface.Ret op → Program Op α)

namespace Program

variable {Op : Type} [Interface Op]

def bind {α β : Type} : Program Op α → (α → Program Op β) → Program Op β
  | done a, f => f a
  | call op next, f => call op fun answer => (next answer).bind f

instance : Monad (Program Op) where
  pure := done
  bind := bind

/-- Asks the host one operation. -/
def ask (op : Op) : Program Op (Interface.Ret op) :=
  call op done

end Program

end Vorpa.Async
