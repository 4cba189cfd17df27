/*
 * Declares the CBOR schemas of the source records and their read_cbor functions. PackageOrigin is
 * a tagged choice read with read_enum: its path and git cases carry records with their own
 * schemas, while root and toolchain carry nothing. The other records are read with read_record. A
 * SourceEntry holds a DeclSource, which holds a SourceLocation (with its PackageOrigin) and an
 * optional Range.
 */
#include "driver/records/source.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

// kPackageOrigin uses the Path and Git schemas, so they must be declared before it.
constexpr auto kPath = record_schema<PackageOrigin::Path>("struct variant PackageOrigin::Path",
                                                          field<&PackageOrigin::Path::dir>("dir"));
constexpr auto kGit = record_schema<PackageOrigin::Git>("struct variant PackageOrigin::Git",
                                                        field<&PackageOrigin::Git::url>("url"),
                                                        field<&PackageOrigin::Git::rev>("rev"));

// The keys are the names payloads give the origin cases, so editing one changes which payloads
// read as that case.
constexpr auto kPackageOrigin = cbor::enum_schema<PackageOrigin>(
    cbor::unit_variant<PackageOrigin, PackageOrigin::Root>("root"),
    cbor::record_variant<PackageOrigin, kPath>("path"),
    cbor::record_variant<PackageOrigin, kGit>("git"),
    cbor::unit_variant<PackageOrigin, PackageOrigin::Toolchain>("toolchain"));

constexpr auto kSourceLocation = record_schema<SourceLocation>(
    "struct SourceLocation", field<&SourceLocation::package>("package"),
    field<&SourceLocation::origin>("origin"), field<&SourceLocation::path>("path"));

constexpr auto kRange =
    record_schema<Range>("struct Range", field<&Range::start>("start"), field<&Range::end>("end"));

constexpr auto kDeclSource =
    record_schema<DeclSource>("struct DeclSource", field<&DeclSource::location>("location"),
                              field<&DeclSource::range>("range"));

constexpr auto kSourceEntry = record_schema<SourceEntry>(
    "struct SourceEntry", field<&SourceEntry::name>("name"), field<&SourceEntry::source>("source"));

}  // namespace

// Reads in place and reports a shape mismatch through the bool, like the record readers below.
bool PackageOrigin::read_cbor(cbor::Decoder& decoder, PackageOrigin& out) {
    return cbor::read_enum<kPackageOrigin>(decoder, out);
}

bool SourceLocation::read_cbor(cbor::Decoder& decoder, SourceLocation& out) {
    return cbor::read_record<kSourceLocation>(decoder, out);
}

bool Range::read_cbor(cbor::Decoder& decoder, Range& out) {
    return cbor::read_record<kRange>(decoder, out);
}

bool DeclSource::read_cbor(cbor::Decoder& decoder, DeclSource& out) {
    return cbor::read_record<kDeclSource>(decoder, out);
}

bool SourceEntry::read_cbor(cbor::Decoder& decoder, SourceEntry& out) {
    return cbor::read_record<kSourceEntry>(decoder, out);
}

}  // namespace vorpa::driver
