/*
 * Reads lake-manifest.json through the platform JSON record reader and maps its packages to
 * directories. Each record shape lists its keys with a flag, and the reader calls back with the
 * key's index in that list, so the switch cases must follow the order of the field arrays.
 * lake_package_dirs then places each package by its type, stopping at the first it cannot place.
 */
#include "driver/lake_manifest.h"

#include <fmt/format.h>

#include "platform/json/record.h"
#include "platform/text.h"

namespace vorpa::driver {
namespace {

using platform::json::Field;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;

constexpr Field kManifestFields[] = {
    {"name", true},
    {"packagesDir", false},
    {"packages", false},
};
constexpr RecordShape kManifestShape{"Manifest", kManifestFields};

constexpr Field kPackageFields[] = {
    {"name", true},
    {"type", true},
    {"dir", false},
};
constexpr RecordShape kPackageShape{"ManifestPackage", kPackageFields};

ReadResult<void> read_package(Reader& reader, ManifestPackage& package) {
    return platform::json::read_record(reader, kPackageShape, [&](std::size_t field) {
        switch (field) {
            case 0:
                return store(reader.read_string(), package.name);
            case 1:
                return store(reader.read_string(), package.type);
            // The default branch handles index 2, dir.
            default:
                return store(reader.read_optional_string(), package.dir);
        }
    });
}

}  // namespace

std::expected<LakeManifest, platform::json::ReadError> LakeManifest::from_json(
    std::string_view bytes) {
    return platform::json::read_document<LakeManifest>(
        bytes, [](Reader& reader, LakeManifest& manifest) {
            return platform::json::read_record(reader, kManifestShape, [&](std::size_t field) {
                switch (field) {
                    case 0:
                        return store(reader.read_string(), manifest.name);
                    case 1:
                        return store(reader.read_optional_string(), manifest.packages_dir);
                    default:
                        // Each element of the packages array is read as a package record by
                        // read_package.
                        return platform::json::read_list_into(
                            reader, manifest.packages, [&](ManifestPackage& package) {
                                return read_package(reader, package);
                            });
                }
            });
        });
}

std::filesystem::path packages_directory(const LakeManifest& manifest,
                                         const std::filesystem::path& project_root) {
    // Root "/p" without packagesDir gives "/p/.lake/packages"; an absolute packagesDir replaces
    // the root, since joining keeps the right side when it is absolute.
    return project_root / manifest.packages_dir.value_or(".lake/packages");
}

error::Result<std::vector<PackageDirectory>> lake_package_dirs(
    const LakeManifest& manifest, const std::filesystem::path& packages_dir,
    const std::filesystem::path& project_root) {
    std::vector<PackageDirectory> directories;
    for (const ManifestPackage& package : manifest.packages) {
        if (package.type == "git") {
            // The name becomes a directory below the packages directory; it must not lead
            // anywhere else.
            if (package.name.empty() || package.name == "." || package.name == ".." ||
                package.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
                return std::unexpected(error::DriverError::InvalidProject{
                    fmt::format("the Lake package name {} in the manifest is not a directory name",
                                platform::quote_text(package.name))});
            }
            directories.push_back({package.name, packages_dir / package.name});
        } else if (package.type == "path") {
            if (!package.dir) {
                return std::unexpected(error::DriverError::InvalidProject{fmt::format(
                    "path dependency {} has no directory in the manifest", package.name)});
            }
            // Joined to the project root, not to the packages directory: dir "../lib" from root
            // "/p" gives "/p/../lib".
            directories.push_back({package.name, project_root / *package.dir});
        } else {
            // Any other type fails the whole read rather than being skipped.
            return std::unexpected(error::DriverError::InvalidProject{
                fmt::format("unknown Lake package type {} for {}",
                            platform::quote_text(package.type), package.name)});
        }
    }
    return directories;
}

}  // namespace vorpa::driver
