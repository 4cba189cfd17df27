/*
 * Binds each interface record to a schema that names its CBOR fields, and gives each record a
 * read_cbor that is one call into the cbor readers with that schema. The records nest: Interface
 * holds exports and types, an Export holds its Trust, a TypeDecl holds CtorDecls and an optional
 * TrivialStructure, each CtorDecl holds FieldDecls, and each FieldDecl holds a FieldKind. Every
 * record has its own schema here. The schemas are constexpr values in an anonymous namespace,
 * built at compile time and visible only in this file.
 */
#include "driver/records/interface.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

// The first argument matches Trust::kMessageName. The quoted strings are the keys the record's
// fields carry, so renaming a member leaves its key unchanged, but editing a string changes which
// key is read.
constexpr auto kTrust =
    record_schema<Trust>("struct Trust", field<&Trust::axioms>("axioms"),
                         field<&Trust::depends_on_sorry>("depends_on_sorry"),
                         field<&Trust::unsafe_dependencies>("unsafe_dependencies"),
                         field<&Trust::partial_dependencies>("partial_dependencies"),
                         field<&Trust::extern_dependencies>("extern_dependencies"));

constexpr auto kExport = record_schema<Export>(
    "struct Export", field<&Export::name>("name"), field<&Export::module>("module"),
    field<&Export::lean_type>("lean_type"), field<&Export::type_params>("type_params"),
    field<&Export::params>("params"), field<&Export::result>("result"),
    field<&Export::source>("source"), field<&Export::trust>("trust"));

// Scalar is the one FieldKind case that carries a record, so it needs its own schema. kFieldKind
// below refers to it, so it must be declared first.
constexpr auto kScalar = record_schema<FieldKind::Scalar>(
    "struct variant FieldKind::Scalar", field<&FieldKind::Scalar::size>("size"),
    field<&FieldKind::Scalar::offset>("offset"), field<&FieldKind::Scalar::ty>("ty"));

// Each FieldKind case is picked by its key. object and usize carry only their index, scalar
// carries a kScalar record, and erased and void carry nothing.
constexpr auto kFieldKind = cbor::enum_schema<FieldKind>(
    cbor::value_variant<FieldKind, &FieldKind::Object::index>("object"),
    cbor::value_variant<FieldKind, &FieldKind::Usize::index>("usize"),
    cbor::record_variant<FieldKind, kScalar>("scalar"),
    cbor::unit_variant<FieldKind, FieldKind::Erased>("erased"),
    cbor::unit_variant<FieldKind, FieldKind::Void>("void"));

constexpr auto kFieldDecl =
    record_schema<FieldDecl>("struct FieldDecl", field<&FieldDecl::name>("name"),
                             field<&FieldDecl::ty>("ty"), field<&FieldDecl::kind>("kind"));

constexpr auto kCtorDecl = record_schema<CtorDecl>(
    "struct CtorDecl", field<&CtorDecl::name>("name"), field<&CtorDecl::tag>("tag"),
    field<&CtorDecl::size>("size"), field<&CtorDecl::usize>("usize"),
    field<&CtorDecl::ssize>("ssize"), field<&CtorDecl::fields>("fields"));

constexpr auto kTrivialStructure = record_schema<TrivialStructure>(
    "struct TrivialStructure", field<&TrivialStructure::ctor>("ctor"),
    field<&TrivialStructure::field>("field"));

constexpr auto kTypeDecl = record_schema<TypeDecl>(
    "struct TypeDecl", field<&TypeDecl::name>("name"), field<&TypeDecl::opaque>("opaque"),
    field<&TypeDecl::params>("params"), field<&TypeDecl::repr>("repr"),
    field<&TypeDecl::trivial>("trivial"), field<&TypeDecl::structure>("structure"),
    field<&TypeDecl::ctors>("ctors"));

constexpr auto kInterface = record_schema<Interface>(
    "struct Interface", field<&Interface::exports>("exports"), field<&Interface::types>("types"));

}  // namespace

// Each read_cbor fills out in place from the decoder, following the schema declared for its
// record, and reports through the bool whether the payload fit.
bool Trust::read_cbor(cbor::Decoder& decoder, Trust& out) {
    return cbor::read_record<kTrust>(decoder, out);
}

bool Export::read_cbor(cbor::Decoder& decoder, Export& out) {
    return cbor::read_record<kExport>(decoder, out);
}

// FieldKind is a tagged choice held in kind, so it is read with read_enum instead of read_record.
bool FieldKind::read_cbor(cbor::Decoder& decoder, FieldKind& out) {
    return cbor::read_enum<kFieldKind>(decoder, out);
}

bool FieldDecl::read_cbor(cbor::Decoder& decoder, FieldDecl& out) {
    return cbor::read_record<kFieldDecl>(decoder, out);
}

bool CtorDecl::read_cbor(cbor::Decoder& decoder, CtorDecl& out) {
    return cbor::read_record<kCtorDecl>(decoder, out);
}

bool TrivialStructure::read_cbor(cbor::Decoder& decoder, TrivialStructure& out) {
    return cbor::read_record<kTrivialStructure>(decoder, out);
}

bool TypeDecl::read_cbor(cbor::Decoder& decoder, TypeDecl& out) {
    return cbor::read_record<kTypeDecl>(decoder, out);
}

bool Interface::read_cbor(cbor::Decoder& decoder, Interface& out) {
    return cbor::read_record<kInterface>(decoder, out);
}

}  // namespace vorpa::driver
