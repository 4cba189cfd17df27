import VorpaWorker.Cbor

/-!
Diagnostics and the worker's one error value: a failure ends the run and is answered as the
response's failure outcome.
-/

namespace VorpaWorker

open VorpaWorker.Cbor

inductive Severity where
  | error
  | warning
  | information

/-- Which part of the pipeline produced a diagnostic; the tool picks its error code by it. -/
inductive DiagnosticKind where
  /-- Lean rejected the program (the import of the compiled environment failed). -/
  | lean
  /-- The project layout, manifest or toolchain is invalid. -/
  | project
  /-- The request cannot be satisfied. -/
  | request
  /-- Lean produced compiler output that the worker does not accept. -/
  | adapter

structure Position where
  line : Nat
  column : Nat

structure Diagnostic where
  severity : Severity
  kind : DiagnosticKind
  message : String
  file : Option String := none
  position : Option Position := none
  declaration : Option String := none

def Severity.toCbor : Severity → Value
  | .error => unitVariant "error"
  | .warning => unitVariant "warning"
  | .information => unitVariant "information"

def DiagnosticKind.toCbor : DiagnosticKind → Value
  | .lean => unitVariant "lean"
  | .project => unitVariant "project"
  | .request => unitVariant "request"
  | .adapter => unitVariant "adapter"

def Diagnostic.toCbor (d : Diagnostic) : Value :=
  obj [
    ("severity", d.severity.toCbor),
    ("kind", d.kind.toCbor),
    ("message", str d.message),
    ("file", opt (d.file.map str)),
    ("position", opt (d.position.map fun p => obj [("line", nat p.line), ("column", nat p.column)])),
    ("declaration", opt (d.declaration.map str))]

/-- Why a run ended: one diagnostic, or every error of export selection at once. -/
structure Failure where
  diagnostics : Array Diagnostic

abbrev WorkerM := ExceptT Failure IO

/-- Ends the run with one error of this kind. -/
def fail {α : Type} (kind : DiagnosticKind) (message : String) (declaration : Option String := none) :
    WorkerM α :=
  throwThe Failure { diagnostics := #[{ severity := .error, kind, message, declaration }] }

/-- The value, or a failure whose message is the context, ": " and the error text. -/
def liftExcept {α : Type} (kind : DiagnosticKind) (context : String) (x : Except String α) : WorkerM α :=
  match x with
  | .ok a => pure a
  | .error e => fail kind s!"{context}: {e}"

/-- Runs an IO action; an IO error becomes a failure whose message is the context, ": " and
the error as Lean renders it. -/
def liftIO {α : Type} (kind : DiagnosticKind) (context : String) (x : IO α) : WorkerM α := do
  match ← (EIO.toBaseIO x : BaseIO (Except IO.Error α)) with
  | .ok a => pure a
  | .error e => fail kind s!"{context}: {e}"

end VorpaWorker
