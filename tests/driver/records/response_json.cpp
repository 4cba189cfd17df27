/*
 * Turns decoded worker-response records back into JSON through the shared JsonDump helpers, with
 * one put overload per response type. Plain records hand alternating keys and values to record,
 * which opens an object, writes each key, and recurses into put for the value. Sum types dispatch
 * with std::visit and Overloaded: an alternative without content is written as a bare string
 * through unit, one with a single content value goes through variant, and one with named members
 * goes through record_variant. Enumerations index a fixed name table with their underlying value.
 * All nested calls write into the one writer held by reference, so the JSON is produced in a
 * single pass, in call order.
 */
#include "tests/driver/records/response_json.h"

#include <array>

#include "platform/overloaded.h"

namespace vorpa::driver::test {

// JsonDump only holds the writer by reference, so it is built as a temporary here while the writer
// and the string stay alive until the return.
std::string response_json(const Response& response) {
    std::string out;
    platform::json::Writer writer(out, platform::json::Layout::Pretty);
    JsonDump(writer).put(response);
    return out;
}

// The keys come out in this fixed order whatever order they had in the payload, so two payloads
// that differ only in key order dump to the same text.
void JsonDump::put(const Response& response) {
    record("protocol_version", response.protocol_version, "toolchain", response.toolchain,
           "diagnostics", response.diagnostics, "outcome", response.outcome);
}

void JsonDump::put(const WorkerToolchain& toolchain) {
    record("lean_version", toolchain.lean_version, "lean_githash", toolchain.lean_githash,
           "adapter_version", toolchain.adapter_version, "bir_version", toolchain.bir_version);
}

// Succeeded becomes {"success": {...}} and Failed becomes the string "failure". This is the same
// one-member-map versus bare-string split the reader accepts for the outcome.
void JsonDump::put(const Outcome& outcome) {
    std::visit(Overloaded{
                   [&](const Outcome::Succeeded& o) { variant("success", o.success); },
                   [&](const Outcome::Failed&) { unit("failure"); },
               },
               outcome.kind);
}

// These eleven keys are the same set the reader names in its unknown-field error for a success. An
// absent entry_point goes through the optional overload and is written as null.
void JsonDump::put(const Success& s) {
    record("root_modules", s.root_modules, "oracle", s.oracle, "module_graph", s.module_graph,
           "input_files", s.input_files, "bir", s.bir, "extern_requirements", s.extern_requirements,
           "source_metadata", s.source_metadata, "interface", s.interface, "entry_point",
           s.entry_point, "runtime_exports", s.runtime_exports, "assurance", s.assurance);
}

// The table is indexed by the enumerator's integer value, so its order must match the enumeration:
// a severity whose value is 1 prints as "warning". at() throws std::out_of_range for a value past
// the third name instead of reading beyond the array.
void JsonDump::put(error::Severity severity) {
    static constexpr std::array<std::string_view, 3> kNames = {"error", "warning", "information"};
    unit(kNames.at(static_cast<std::size_t>(severity)));
}

void JsonDump::put(error::DiagnosticKind kind) {
    static constexpr std::array<std::string_view, 4> kNames = {"lean", "project", "request",
                                                               "adapter"};
    // Same scheme as severity, with four names; the order of the table must follow the values of
    // DiagnosticKind.
    unit(kNames.at(static_cast<std::size_t>(kind)));
}

void JsonDump::put(const error::Position& position) {
    record("line", position.line, "column", position.column);
}

void JsonDump::put(const error::Diagnostic& d) {
    // Severity and kind go through the enum overloads above and come out as names. Optional
    // members that are absent, such as the file and position of the failure fixture's diagnostic,
    // are written as null.
    record("severity", d.severity, "kind", d.kind, "message", d.message, "file", d.file, "position",
           d.position, "declaration", d.declaration);
}

void JsonDump::put(const PackageOrigin& origin) {
    // Root and Toolchain carry nothing and become "root" and "toolchain". Path and Git wrap a
    // record, so a Path whose dir is "../util" is written as {"path": {"dir": "../util"}}.
    std::visit(
        Overloaded{
            [&](const PackageOrigin::Root&) { unit("root"); },
            [&](const PackageOrigin::Path& o) { record_variant("path", "dir", o.dir); },
            [&](const PackageOrigin::Git& o) { record_variant("git", "url", o.url, "rev", o.rev); },
            [&](const PackageOrigin::Toolchain&) { unit("toolchain"); },
        },
        origin.kind);
}

void JsonDump::put(const SourceLocation& location) {
    // The origin goes through the PackageOrigin overload. A root location therefore reads
    // {"package": "demo", "origin": "root", "path": "Demo.lean"}, the same shape the test helper
    // location() encodes.
    record("package", location.package, "origin", location.origin, "path", location.path);
}

void JsonDump::put(const Range& range) {
    record("start", range.start, "end", range.end);
}

void JsonDump::put(const DeclSource& source) {
    record("location", source.location, "range", source.range);
}

void JsonDump::put(const SourceEntry& entry) {
    record("name", entry.name, "source", entry.source);
}

void JsonDump::put(const RuntimeExport& runtime_export) {
    record("symbol", runtime_export.symbol, "declaration", runtime_export.declaration);
}

void JsonDump::put(const EntryPoint& entry_point) {
    record("declaration", entry_point.declaration, "takes_args", entry_point.takes_args,
           "returns_exit_code", entry_point.returns_exit_code);
}

void JsonDump::put(const NativeSymbol& symbol) {
    record("name", symbol.name, "symbol", symbol.symbol);
}

void JsonDump::put(const ModuleInitializer& initializer) {
    record("module", initializer.module, "symbol", initializer.symbol);
}

void JsonDump::put(const OracleSymbols& oracle) {
    record("symbols", oracle.symbols, "module_initializers", oracle.module_initializers);
}

void JsonDump::put(const ModuleNode& node) {
    record("name", node.name, "imports", node.imports, "source", node.source);
}

void JsonDump::put(const OperationRef& operation) {
    record("facility", operation.facility);
}

void JsonDump::put(const ExternRequirement& r) {
    // The entry member is handed to the Bridge IR overloads that the header declares alongside
    // these. A facade that is absent is written as null.
    record("operation", r.operation, "declaration", r.declaration, "entry", r.entry, "lean_type",
           r.lean_type, "params", r.params, "result", r.result, "source", r.source, "facade",
           r.facade);
}

void JsonDump::put(const FacadeType& type) {
    using Builtin = FacadeType::Builtin;
    static constexpr std::array<std::string_view, 20> kBuiltins = {
        "nat",     "int",  "bool",   "uint8", "uint16",     "uint32",     "uint64",
        "usize",   "int8", "int16",  "int32", "int64",      "isize",      "float",
        "float32", "char", "string", "unit",  "byte_array", "float_array"};
    // Builtins index the twenty-name table by enumerator value, so the table must follow the
    // declaration order of Builtin. Wrappers with one element use variant: an Option of nat
    // becomes {"option": "nat"}.
    std::visit(Overloaded{
                   [&](Builtin t) { unit(kBuiltins.at(static_cast<std::size_t>(t))); },
                   [&](const FacadeType::Option& t) { variant("option", t.element); },
                   [&](const FacadeType::List& t) { variant("list", t.element); },
                   [&](const FacadeType::Array& t) { variant("array", t.element); },
                   [&](const FacadeType::Prod& t) {
                       // A product has two positional components and no member names, so its
                       // content is an array rather than a record: a Prod of nat and X is written
                       // as {"prod": ["nat", X]}.
                       writer_.begin_object();
                       writer_.key("prod");
                       writer_.begin_array();
                       put(t.first);
                       put(t.second);
                       writer_.end_array();
                       writer_.end_object();
                   },
                   [&](const FacadeType::Except& t) {
                       // Except and Eio (below) share the error/value record shape, but they keep
                       // distinct tag names, so the two stay distinguishable in the output.
                       record_variant("except", "error", t.error, "value", t.value);
                   },
                   [&](const FacadeType::Io& t) { variant("io", t.value); },
                   [&](const FacadeType::Eio& t) {
                       record_variant("eio", "error", t.error, "value", t.value);
                   },
                   [&](const FacadeType::BaseIo& t) { variant("base_io", t.value); },
                   [&](const FacadeType::Function& t) {
                       record_variant("function", "params", t.params, "result", t.result);
                   },
                   [&](const FacadeType::Param& t) { variant("param", t.index); },
                   [&](const FacadeType::Inductive& t) {
                       record_variant("inductive", "name", t.name, "args", t.args);
                   },
                   [&](const FacadeType::Opaque& t) {
                       // The head may be absent; the interface fixture has an opaque type with no
                       // head. It is then written as null beside the lean_type text.
                       record_variant("opaque", "head", t.head, "lean_type", t.lean_type);
                   },
                   [&](const FacadeType::Async& t) {
                       record_variant("async", "op", t.op, "rets", t.rets, "result", t.result);
                   },
               },
               type.kind);
}

void JsonDump::put(const FacadeParam& param) {
    // A Value parameter becomes {"value": {"name": ..., "ty": ...}}, while an Erased one is just
    // the string "erased".
    std::visit(Overloaded{
                   [&](const FacadeParam::Value& p) {
                       record_variant("value", "name", p.name, "ty", p.ty);
                   },
                   [&](const FacadeParam::Erased&) { unit("erased"); },
               },
               param.kind);
}

void JsonDump::put(const FacadeSignature& signature) {
    record("type_params", signature.type_params, "params", signature.params, "result",
           signature.result);
}

void JsonDump::put(const Trust& trust) {
    record("axioms", trust.axioms, "depends_on_sorry", trust.depends_on_sorry,
           "unsafe_dependencies", trust.unsafe_dependencies, "partial_dependencies",
           trust.partial_dependencies, "extern_dependencies", trust.extern_dependencies);
}

void JsonDump::put(const Export& e) {
    record("name", e.name, "module", e.module, "lean_type", e.lean_type, "type_params",
           e.type_params, "params", e.params, "result", e.result, "source", e.source, "trust",
           e.trust);
}

void JsonDump::put(const FieldKind& kind) {
    // Object and Usize carry only an index, so a FieldKind::Object of 0 is written as {"object":
    // 0}. Scalar becomes a record of size, offset and ty. Erased and Void are bare names.
    std::visit(Overloaded{
                   [&](const FieldKind::Object& k) { variant("object", k.index); },
                   [&](const FieldKind::Usize& k) { variant("usize", k.index); },
                   [&](const FieldKind::Scalar& k) {
                       record_variant("scalar", "size", k.size, "offset", k.offset, "ty", k.ty);
                   },
                   [&](const FieldKind::Erased&) { unit("erased"); },
                   [&](const FieldKind::Void&) { unit("void"); },
               },
               kind.kind);
}

void JsonDump::put(const FieldDecl& field) {
    record("name", field.name, "ty", field.ty, "kind", field.kind);
}

void JsonDump::put(const CtorDecl& ctor) {
    // The numbers are written as plain unsigned integers in the order name, tag, size, usize,
    // ssize, with the field list last.
    record("name", ctor.name, "tag", ctor.tag, "size", ctor.size, "usize", ctor.usize, "ssize",
           ctor.ssize, "fields", ctor.fields);
}

void JsonDump::put(const TrivialStructure& trivial) {
    record("ctor", trivial.ctor, "field", trivial.field);
}

void JsonDump::put(const TypeDecl& type) {
    // The optional trivial member is written as null when the type has no trivial structure.
    record("name", type.name, "opaque", type.opaque, "params", type.params, "repr", type.repr,
           "trivial", type.trivial, "structure", type.structure, "ctors", type.ctors);
}

void JsonDump::put(const Interface& interface) {
    record("exports", interface.exports, "types", interface.types);
}

void JsonDump::put(const AssuranceLibrary& library) {
    record("package", library.package, "schema_version", library.schema_version);
}

void JsonDump::put(const RecordOrigin& origin) {
    record("module", origin.module, "package", origin.package, "source", origin.source);
}

void JsonDump::put(const SpecRecord& s) {
    record("name", s.name, "kind", s.kind, "statement", s.statement, "definition", s.definition,
           "origin", s.origin, "fingerprint_material", s.fingerprint_material, "dependencies",
           s.dependencies);
}

void JsonDump::put(const EvidenceTrust& trust) {
    record("axioms", trust.axioms, "depends_on_sorry", trust.depends_on_sorry);
}

void JsonDump::put(const ClaimRecord& c) {
    record("evidence", c.evidence, "relation", c.relation, "subjects", c.subjects, "specs", c.specs,
           "statement", c.statement, "assumptions", c.assumptions, "evidence_trust",
           c.evidence_trust, "origin", c.origin, "fingerprint_material", c.fingerprint_material,
           "dependencies", c.dependencies);
}

void JsonDump::put(const FacilityKind& kind) {
    // Extern is a bare name. Async wraps a record of its op_type and its list of operations.
    std::visit(Overloaded{
                   [&](const FacilityKind::Extern&) { unit("extern"); },
                   [&](const FacilityKind::Async& k) {
                       record_variant("async", "op_type", k.op_type, "operations", k.operations);
                   },
               },
               kind.kind);
}

void JsonDump::put(const FacilityRecord& f) {
    record("name", f.name, "id", f.id, "kind", f.kind, "origin", f.origin, "fingerprint_material",
           f.fingerprint_material, "dependencies", f.dependencies);
}

void JsonDump::put(const OperationRecord& o) {
    record("name", o.name, "facility", o.facility, "symbol", o.symbol, "reachable", o.reachable,
           "origin", o.origin, "fingerprint_material", o.fingerprint_material, "dependencies",
           o.dependencies);
}

void JsonDump::put(const AssumptionRecord& a) {
    record("name", a.name, "facility", a.facility, "statement", a.statement, "definition",
           a.definition, "origin", a.origin, "fingerprint_material", a.fingerprint_material,
           "dependencies", a.dependencies);
}

void JsonDump::put(const RoleRecord& role) {
    record("name", role.name, "role", role.role, "exported", role.exported, "origin", role.origin);
}

void JsonDump::put(const DefinitionRecord& d) {
    record("name", d.name, "material", d.material, "dependencies", d.dependencies);
}

void JsonDump::put(ViolationKind kind) {
    // Nine names, indexed by value. MetadataOnlyDependency prints as "metadata_only_dependency"
    // only if its integer value is 8, the last slot of the table.
    static constexpr std::array<std::string_view, 9> kNames = {
        "malformed_record", "dangling_reference", "invalid_claim",
        "not_in_statement", "duplicate_id",       "facility_mismatch",
        "async_interface",  "library_version",    "metadata_only_dependency"};
    unit(kNames.at(static_cast<std::size_t>(kind)));
}

void JsonDump::put(const AssuranceViolation& v) {
    record("kind", v.kind, "declaration", v.declaration, "message", v.message);
}

void JsonDump::put(const Assurance& a) {
    // The library comes first and is null when absent, followed by the eight lists in this fixed
    // order.
    record("library", a.library, "specs", a.specs, "claims", a.claims, "facilities", a.facilities,
           "operations", a.operations, "assumptions", a.assumptions, "roles", a.roles,
           "definitions", a.definitions, "violations", a.violations);
}

}  // namespace vorpa::driver::test
