//! The static metadata that a generated crate carries in its module `__meta`: one record per
//! exported declaration and the program's assurance document. Every record is plain static
//! data, usable without running any Lean code.

/// A line and column of a Lean source file, both from 1.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct SourcePosition {
    pub line: u32,
    pub column: u32,
}

/// Where a declaration is written in its source file.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct SourceRange {
    pub start: SourcePosition,
    pub end: SourcePosition,
}

/// What an export's compiled code depends on; names are sorted.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct ExportTrust {
    /// The axioms it uses, `sorryAx` aside.
    pub axioms: &'static [&'static str],
    pub depends_on_sorry: bool,
    pub unsafe_dependencies: &'static [&'static str],
    pub partial_dependencies: &'static [&'static str],
    /// The C symbols of the externs it reaches.
    pub extern_dependencies: &'static [&'static str],
}

/// An export's section of the assurance document: the records that bear on it.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct ExportAssurance {
    pub claims: &'static [&'static str],
    pub assumptions: &'static [&'static str],
    pub facilities: &'static [&'static str],
    pub roles: &'static [&'static str],
    pub asynchronous: bool,
}

/// An exported Lean declaration and what the generated crate made of it.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct DeclarationInfo {
    pub lean_name: &'static str,
    pub module: &'static str,
    pub source_file: Option<&'static str>,
    pub range: Option<SourceRange>,
    pub lean_type: &'static str,
    /// The compiled parameter and result types, as `vorpa ir` prints them.
    pub compiled_signature: &'static str,
    /// The facade function's path in the generated crate.
    pub rust_path: &'static str,
    pub trust: ExportTrust,
    pub assurance: ExportAssurance,
}

/// A specification that claims refer to.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Specification {
    pub name: &'static str,
    pub kind: &'static str,
    pub statement: &'static str,
    pub definition: Option<&'static str>,
    pub package: Option<&'static str>,
    pub fingerprint: &'static str,
}

/// A facility of the host's: operations that Lean code calls, or that an async program asks
/// the host to perform.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Facility {
    pub name: &'static str,
    pub id: &'static str,
    pub asynchronous: bool,
    pub operations: &'static [&'static str],
    pub assumptions: &'static [&'static str],
    pub package: Option<&'static str>,
    pub fingerprint: &'static str,
}

/// What the program assumes of a facility's implementation, never proved.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Assumption {
    pub name: &'static str,
    pub facility: &'static str,
    pub statement: &'static str,
    pub definition: Option<&'static str>,
    pub package: Option<&'static str>,
    pub fingerprint: &'static str,
}

/// Whether a claim's evidence is complete.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum ClaimStatus {
    Proved,
    Incomplete,
}

/// What the program's Lean code claims of its exports, with its evidence's standing.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Claim {
    pub name: &'static str,
    pub relation: &'static str,
    pub subjects: &'static [&'static str],
    pub specifications: &'static [&'static str],
    pub statement: &'static str,
    pub status: ClaimStatus,
    pub evidence_axioms: &'static [&'static str],
    pub assumptions: &'static [&'static str],
    pub package: Option<&'static str>,
    pub fingerprint: &'static str,
}

/// A declaration's role in the program's assurance.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Role {
    pub name: &'static str,
    pub role: &'static str,
    pub exported: bool,
}

/// The program's assurance document, as `assurance.json` holds it.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Assurance {
    pub schema_version: u32,
    pub program: &'static str,
    pub specifications: &'static [Specification],
    pub facilities: &'static [Facility],
    pub assumptions: &'static [Assumption],
    pub claims: &'static [Claim],
    pub roles: &'static [Role],
}
