// Reading programs, modules and declarations.

#include "bir/program.h"

#include "platform/cbor/parallel_list.h"

namespace vorpa::bir {
namespace {

using cbor::field;
using cbor::record_schema;

// Both names must be declarations of the program; check_initializers reports either one when it is
// missing.
constexpr auto kInitializerValue = record_schema<Initializer::Value>(
    "struct variant Initializer::Value", field<&Initializer::Value::decl>("decl"),
    field<&Initializer::Value::init_fn>("init_fn"));

// An io initializer's payload is read straight into Io::decl, while a value initializer is a
// record of two names.
constexpr auto kInitializer =
    cbor::enum_schema<Initializer>(cbor::value_variant<Initializer, &Initializer::Io::decl>("io"),
                                   cbor::record_variant<Initializer, kInitializerValue>("value"));

constexpr auto kAdhoc = record_schema<ExternEntry::Adhoc>(
    "struct variant ExternEntry::Adhoc", field<&ExternEntry::Adhoc::backend>("backend"));
constexpr auto kInline = record_schema<ExternEntry::Inline>(
    "struct variant ExternEntry::Inline", field<&ExternEntry::Inline::backend>("backend"),
    field<&ExternEntry::Inline::pattern>("pattern"));
constexpr auto kStandard = record_schema<ExternEntry::Standard>(
    "struct variant ExternEntry::Standard", field<&ExternEntry::Standard::backend>("backend"),
    field<&ExternEntry::Standard::symbol>("symbol"));

// An opaque entry carries nothing; the other three are records that each name a backend.
constexpr auto kExternEntry =
    cbor::enum_schema<ExternEntry>(cbor::record_variant<ExternEntry, kAdhoc>("adhoc"),
                                   cbor::record_variant<ExternEntry, kInline>("inline"),
                                   cbor::record_variant<ExternEntry, kStandard>("standard"),
                                   cbor::unit_variant<ExternEntry, ExternEntry::Opaque>("opaque"));

constexpr auto kFunction = record_schema<Body::Function>("struct variant Body::Function",
                                                         field<&Body::Function::block>("block"));
// Selected must be one of entries, and exported_by, when present, must name a declaration with a
// function body; check_extern reports either failure.
constexpr auto kExtern = record_schema<Body::Extern>(
    "struct variant Body::Extern", field<&Body::Extern::entries>("entries"),
    field<&Body::Extern::selected>("selected"), field<&Body::Extern::exported_by>("exported_by"));

constexpr auto kBody = cbor::enum_schema<Body>(cbor::record_variant<Body, kFunction>("function"),
                                               cbor::record_variant<Body, kExtern>("extern"));

constexpr auto kDeclaration = record_schema<Declaration>(
    "struct Declaration", field<&Declaration::name>("name"), field<&Declaration::module>("module"),
    field<&Declaration::origin>("origin"), field<&Declaration::params>("params"),
    field<&Declaration::result>("result"), field<&Declaration::body>("body"));

constexpr auto kModule = record_schema<Module>("struct Module", field<&Module::name>("name"),
                                               field<&Module::imports>("imports"),
                                               field<&Module::initializers>("initializers"));

// The version is read like any other field; validate_program, not the reader, rejects a version
// other than 3.
constexpr auto kProgram = record_schema<Program>(
    "struct Program", field<&Program::bir_version>("bir_version"),
    field<&Program::modules>("modules"), field<&Program::declarations>("declarations"));

}  // namespace

bool Initializer::read_cbor(cbor::Decoder& decoder, Initializer& out) {
    return cbor::read_enum<kInitializer>(decoder, out);
}

bool ExternEntry::read_cbor(cbor::Decoder& decoder, ExternEntry& out) {
    return cbor::read_enum<kExternEntry>(decoder, out);
}

bool Body::read_cbor(cbor::Decoder& decoder, Body& out) {
    return cbor::read_enum<kBody>(decoder, out);
}

bool Declaration::read_cbor(cbor::Decoder& decoder, Declaration& out) {
    return cbor::read_record<kDeclaration>(decoder, out);
}

bool Module::read_cbor(cbor::Decoder& decoder, Module& out) {
    return cbor::read_record<kModule>(decoder, out);
}

bool Program::read_cbor(cbor::Decoder& decoder, Program& out) {
    // An arena is created only when the program lacks one, so reading twice into one program keeps
    // the first arena and what was read into it.
    if (!out.arena_) {
        out.arena_ = std::make_unique<platform::Arena>();
    }
    // What the program reads draws from its arena; what the decoder reads after it does not.
    struct ArenaScope {
        cbor::Decoder& decoder;
        // This member must stay declared after decoder, since its initializer reads the current
        // arena through that reference.
        platform::Arena* outer = decoder.arena();
        // Restoring in a destructor puts the caller's arena back on every exit, including a read
        // that fails and returns false early or one that throws.
        ~ArenaScope() { decoder.set_arena(outer); }
    } scope{decoder};
    // Set only after scope has saved the previous arena; otherwise the saved one would be the
    // program's own.
    decoder.set_arena(out.arena_.get());
    return cbor::read_record<kProgram>(decoder, out);
}

cbor::Result<Program> Program::read_cbor(cbor::Decoder& decoder) {
    // The overload that returns a Result goes through the generic cbor::read.
    return cbor::read<Program>(decoder);
}

}  // namespace vorpa::bir

bool vorpa::platform::cbor::Schema<vorpa::bir::List<vorpa::bir::Declaration>>::read(
    Decoder& decoder, bir::List<bir::Declaration>& out) {
    // The declaration list is read by read_list_in_parallel, with kReadElement as the reader of
    // one declaration and kMessageName naming it; parallel_reading() supplies the setting that is
    // passed along.
    return read_list_in_parallel(decoder, out, kReadElement<bir::Declaration>,
                                 bir::Declaration::kMessageName, parallel_reading());
}
