/*
 * Writes and reads an installed worker's metadata record as JSON and builds the record expected of
 * it now. to_json writes the nine members in declaration order with a pretty writer. from_json
 * reads them back through a record shape whose field names map by index to the members.
 * expected_metadata fills the same nine members from the toolchain, the host, the digest and this
 * tool's version constants, so comparing it with the stored record decides reuse.
 */
#include "driver/worker_metadata.h"

#include "driver/versions.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/panic.h"

namespace vorpa::driver {
namespace {

using platform::json::Field;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::store;

// The position of each name here is the case number in from_json's switch, so the name at index n
// is stored into the nth member. Inserting or reordering a name would shift every later case.
constexpr Field kFields[] = {
    {"identity"},        {"lean_version"},     {"lean_githash"}, {"sysroot_identity"}, {"host"},
    {"adapter_version"}, {"protocol_version"}, {"bir_version"},  {"binary_blake3"},
};
constexpr platform::json::RecordShape kShape{"Metadata", kFields};

}  // namespace

std::string Metadata::to_json() const {
    std::string out;
    platform::json::Writer writer(out, platform::json::Layout::Pretty);
    writer.begin_object();
    writer.key("identity");
    writer.string(identity);
    writer.key("lean_version");
    writer.string(lean_version);
    writer.key("lean_githash");
    writer.string(lean_githash);
    writer.key("sysroot_identity");
    writer.string(sysroot_identity);
    writer.key("host");
    writer.string(host);
    writer.key("adapter_version");
    writer.unsigned_integer(adapter_version);
    writer.key("protocol_version");
    writer.unsigned_integer(protocol_version);
    writer.key("bir_version");
    writer.unsigned_integer(bir_version);
    writer.key("binary_blake3");
    writer.string(binary_blake3);
    writer.end_object();
    // Every text comes from `lean --version`, a digest or the build's own triple.
    if (!writer.status()) panic("worker metadata holds a text that is not UTF-8");
    // The file ends with the closing brace.
    out.pop_back();
    return out;
}

std::optional<Metadata> Metadata::from_json(std::string_view text) {
    // If any field or the document as a whole fails to read, read holds no value and the function
    // returns nothing rather than a partly filled record.
    auto read = platform::json::read_document<Metadata>(
        text, [](Reader& reader, Metadata& metadata) {
            return platform::json::read_record(reader, kShape, [&](std::size_t field) {
                switch (field) {
                    case 0:
                        return store(reader.read_string(), metadata.identity);
                    case 1:
                        return store(reader.read_string(), metadata.lean_version);
                    case 2:
                        return store(reader.read_string(), metadata.lean_githash);
                    case 3:
                        return store(reader.read_string(), metadata.sysroot_identity);
                    case 4:
                        return store(reader.read_string(), metadata.host);
                    case 5:
                        // The three version fields are read as unsigned 32-bit numbers to match
                        // their members.
                        return store(reader.read_u32(), metadata.adapter_version);
                    case 6:
                        return store(reader.read_u32(), metadata.protocol_version);
                    case 7:
                        return store(reader.read_u32(), metadata.bir_version);
                    // After indices 0 to 7, binary_blake3 at index 8 is the only name left in
                    // kFields, so default serves for it.
                    default:
                        return store(reader.read_string(), metadata.binary_blake3);
                }
            });
        });
    if (!read) return std::nullopt;
    return *std::move(read);
}

// The versions come from this tool's constants, not from the stored record. A worker whose record
// carries other versions therefore does not equal this record.
Metadata expected_metadata(std::string_view identity, const Toolchain& toolchain,
                           std::string_view host, std::string_view binary_blake3) {
    return {
        .identity = std::string(identity),
        .lean_version = toolchain.lean_version,
        .lean_githash = toolchain.lean_githash,
        .sysroot_identity = toolchain.sysroot_identity,
        .host = std::string(host),
        .adapter_version = kAdapterVersion,
        .protocol_version = kProtocolVersion,
        .bir_version = kBirVersion,
        .binary_blake3 = std::string(binary_blake3),
    };
}

}  // namespace vorpa::driver
