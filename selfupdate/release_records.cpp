/*
 * Parses the release registry's signature file, certificates and manifest from JSON into the
 * records declared in release_records.h. Each record has a constant list of field names wrapped in
 * a RecordShape, and a reader that passes read_record a callback. That callback gets a field's
 * position in the list, reads the value and stores it in the matching member. Nested records,
 * lists and name-keyed maps recurse through read_list_into and read_map_into with the next reader
 * down. The three public deserialize functions wrap a top-level reader in read_document.
 */
#include "selfupdate/release_records.h"

#include "platform/json/record.h"

namespace vorpa::selfupdate {
namespace {

using platform::json::Field;
using platform::json::read_document;
using platform::json::read_list_into;
using platform::json::read_map_into;
using platform::json::read_record;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;

// The readers below branch on a field's position in these arrays, so the arrays and the switch
// cases must keep the same order. A field added to one and not the other is read into the wrong
// member.
constexpr Field kEnvelopeFields[] = {{"format"}, {"certificates"}, {"manifest_signature"}};
constexpr RecordShape kEnvelopeShape{"Envelope", kEnvelopeFields};
constexpr Field kEntryFields[] = {{"certificate"}, {"root_signatures"}};
constexpr RecordShape kEntryShape{"CertificateEntry", kEntryFields};
constexpr Field kRootSignatureFields[] = {{"signature"}};
constexpr RecordShape kRootSignatureShape{"RootSignature", kRootSignatureFields};
constexpr Field kManifestSignatureFields[] = {{"key_id"}, {"signature"}};
constexpr RecordShape kManifestSignatureShape{"ManifestSignature", kManifestSignatureFields};
constexpr Field kCertificateFields[] = {{"format"},      {"release_pubkey"}, {"key_id"},
                                        {"environment"}, {"issued_at"},      {"not_after"}};
constexpr RecordShape kCertificateShape{"Certificate", kCertificateFields};
constexpr Field kManifestFields[] = {{"schemaVersion"}, {"appId"}, {"channels"}};
constexpr RecordShape kManifestShape{"Manifest", kManifestFields};
// Only latestVersion is read with read_optional_string, which is how a channel can name no latest
// version yet (the NothingPublished case).
constexpr Field kChannelFields[] = {{"latestVersion", false}, {"versions", false}};
constexpr RecordShape kChannelShape{"Channel", kChannelFields};
constexpr Field kVersionFields[] = {{"platforms"}};
constexpr RecordShape kVersionShape{"Version", kVersionFields};
constexpr Field kPlatformFields[] = {{"installers"}};
constexpr RecordShape kPlatformShape{"Platform", kPlatformFields};
constexpr Field kInstallerFields[] = {{"type"}, {"path"}, {"sha256"}, {"size"}};
constexpr RecordShape kInstallerShape{"Installer", kInstallerFields};

// A root signature has one field, so the index is ignored.
ReadResult<void> read_root_signature(Reader& reader, RootSignature& root) {
    return read_record(reader, kRootSignatureShape,
                       [&](std::size_t) { return store(reader.read_string(), root.signature); });
}

// Index 0 is the certificate text, stored unparsed. Anything else is the list of root signatures,
// each read as its own record.
ReadResult<void> read_entry(Reader& reader, CertificateEntry& entry) {
    return read_record(reader, kEntryShape, [&](std::size_t field) {
        if (field == 0) return store(reader.read_string(), entry.certificate);
        return read_list_into(reader, entry.root_signatures, [&](RootSignature& root) {
            return read_root_signature(reader, root);
        });
    });
}

// Both fields are strings: index 0 goes to key_id and 1 to signature.
ReadResult<void> read_manifest_signature(Reader& reader, ManifestSignature& signature) {
    return read_record(reader, kManifestSignatureShape, [&](std::size_t field) {
        return store(reader.read_string(), field == 0 ? signature.key_id : signature.signature);
    });
}

// The default branch covers the last field, manifest_signature. A fourth field added to
// kEnvelopeFields would also land there unless it gets its own case.
ReadResult<void> read_envelope(Reader& reader, Envelope& envelope) {
    return read_record(reader, kEnvelopeShape, [&](std::size_t field) -> ReadResult<void> {
        switch (field) {
            case 0:
                return store(reader.read_string(), envelope.format);
            case 1:
                return read_list_into(reader, envelope.certificates,
                                      [&](CertificateEntry& entry) {
                                          return read_entry(reader, entry);
                                      });
            default:
                return read_manifest_signature(reader, envelope.manifest_signature);
        }
    });
}

// issued_at and not_after are read as unsigned 64-bit numbers, and every other field as a string.
// The cases follow kCertificateFields in order.
ReadResult<void> read_certificate(Reader& reader, Certificate& certificate) {
    return read_record(reader, kCertificateShape, [&](std::size_t field) -> ReadResult<void> {
        switch (field) {
            case 0:
                return store(reader.read_string(), certificate.format);
            case 1:
                return store(reader.read_string(), certificate.release_pubkey);
            case 2:
                return store(reader.read_string(), certificate.key_id);
            case 3:
                return store(reader.read_string(), certificate.environment);
            case 4:
                return store(reader.read_u64(), certificate.issued_at);
            default:
                return store(reader.read_u64(), certificate.not_after);
        }
    });
}

// size is the only numeric field. The download is later checked against it and against sha256.
ReadResult<void> read_installer(Reader& reader, Installer& installer) {
    return read_record(reader, kInstallerShape, [&](std::size_t field) -> ReadResult<void> {
        switch (field) {
            case 0:
                return store(reader.read_string(), installer.type);
            case 1:
                return store(reader.read_string(), installer.path);
            case 2:
                return store(reader.read_string(), installer.sha256);
            default:
                return store(reader.read_u64(), installer.size);
        }
    });
}

// The single field, installers, is a list, so a platform can offer several archive kinds.
ReadResult<void> read_platform(Reader& reader, Platform& platform) {
    return read_record(reader, kPlatformShape, [&](std::size_t) {
        return read_list_into(reader, platform.installers, [&](Installer& installer) {
            return read_installer(reader, installer);
        });
    });
}

// Platforms are a map keyed by platform name. A name that appears twice keeps its later value.
ReadResult<void> read_version(Reader& reader, Version& version) {
    return read_record(reader, kVersionShape, [&](std::size_t) {
        return read_map_into(reader, version.platforms,
                        [&](Platform& platform) { return read_platform(reader, platform); });
    });
}

// Versions are keyed by version text, the same text latestVersion uses to point at one of them.
ReadResult<void> read_channel(Reader& reader, Channel& channel) {
    return read_record(reader, kChannelShape, [&](std::size_t field) -> ReadResult<void> {
        if (field == 0) return store(reader.read_optional_string(), channel.latest_version);
        return read_map_into(reader, channel.versions,
                        [&](Version& version) { return read_version(reader, version); });
    });
}

// Channels are a map keyed by channel name, and each one is read by read_channel.
ReadResult<void> read_manifest(Reader& reader, Manifest& manifest) {
    return read_record(reader, kManifestShape, [&](std::size_t field) -> ReadResult<void> {
        switch (field) {
            case 0:
                return store(reader.read_string(), manifest.schema_version);
            case 1:
                return store(reader.read_string(), manifest.app_id);
            default:
                return read_map_into(reader, manifest.channels,
                                [&](Channel& channel) { return read_channel(reader, channel); });
        }
    });
}

}  // namespace

ReadResult<Envelope> Envelope::deserialize(std::string_view bytes) {
    return read_document<Envelope>(bytes, read_envelope);
}

// Takes text because CertificateEntry keeps each certificate as an unparsed string, byte for byte.
// The certificate is parsed on its own, apart from the envelope that carries it.
ReadResult<Certificate> Certificate::deserialize(std::string_view text) {
    return read_document<Certificate>(text, read_certificate);
}

ReadResult<Manifest> Manifest::deserialize(std::string_view bytes) {
    return read_document<Manifest>(bytes, read_manifest);
}

}  // namespace vorpa::selfupdate
