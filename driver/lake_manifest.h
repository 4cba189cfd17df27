#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "platform/json/reader.h"

namespace vorpa::driver {

// One package of the Lake workspace as the manifest lists it.
struct ManifestPackage {
    std::string name;
    std::string type;                // "git" or "path", compared exactly
    std::optional<std::string> dir;  // a "path" package's directory, relative to the root

    bool operator==(const ManifestPackage&) const = default;
};

// What the tool reads of lake-manifest.json; Lake's other members are skipped.
struct LakeManifest {
    std::string name;                         // the project's Lake package name
    std::optional<std::string> packages_dir;  // `packagesDir`, relative to the root
    std::vector<ManifestPackage> packages;    // in the manifest's order

    bool operator==(const LakeManifest&) const = default;

    // Reads the manifest strictly: one object (or the array of its members in order),
    // nothing but whitespace after it, each known key once, the required ones present, and
    // every value of its JSON type. The error is the reader's, with its position.
    static std::expected<LakeManifest, platform::json::ReadError> from_json(std::string_view bytes);
};

// The directory into which Lake fetches packages: the root joined with `packagesDir`, or
// with .lake/packages when the manifest names none.
std::filesystem::path packages_directory(const LakeManifest& manifest,
                                         const std::filesystem::path& project_root);

struct PackageDirectory {
    std::string name;
    std::filesystem::path directory;

    bool operator==(const PackageDirectory&) const = default;
};

// Where every package of the manifest lives, in manifest order: a "git" package in the
// packages directory under its name, a "path" package at the root joined with its `dir`.
error::Result<std::vector<PackageDirectory>> lake_package_dirs(
    const LakeManifest& manifest, const std::filesystem::path& packages_dir,
    const std::filesystem::path& project_root);

}  // namespace vorpa::driver
