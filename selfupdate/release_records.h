#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"

namespace vorpa::selfupdate {

// The release registry's two files, as JSON records. Keys a record does not list are
// skipped; a name given twice in a map keeps its later value.

struct RootSignature {
    std::string signature;
};

struct CertificateEntry {
    // Kept byte for byte: the root signatures sign exactly these bytes.
    std::string certificate;
    std::vector<RootSignature> root_signatures;
};

struct ManifestSignature {
    std::string key_id;
    std::string signature;
};

// The signature file served beside the manifest.
struct Envelope {
    std::string format;
    std::vector<CertificateEntry> certificates;
    ManifestSignature manifest_signature;

    static platform::json::ReadResult<Envelope> deserialize(std::string_view bytes);
};

// A release key vouched for by root signatures; times in seconds since the Unix epoch.
struct Certificate {
    std::string format;
    std::string release_pubkey;
    std::string key_id;
    std::string environment;
    std::uint64_t issued_at = 0;
    std::uint64_t not_after = 0;  // still valid during this second

    static platform::json::ReadResult<Certificate> deserialize(std::string_view text);
};

struct Installer {
    std::string type;  // "zip" or "targz" for this tool
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
};

struct Platform {
    std::vector<Installer> installers;
};

struct Version {
    std::map<std::string, Platform> platforms;
};

struct Channel {
    std::optional<std::string> latest_version;
    std::map<std::string, Version> versions;
};

// The release manifest.
struct Manifest {
    std::string schema_version;
    std::string app_id;
    std::map<std::string, Channel> channels;

    static platform::json::ReadResult<Manifest> deserialize(std::string_view bytes);
};

}  // namespace vorpa::selfupdate
