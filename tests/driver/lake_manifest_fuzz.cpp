// libFuzzer target: any bytes read as lake-manifest.json give the manifest and its package
// directories, or an error message; never a crash or a leak (built with VORPA_FUZZ; see
// README).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "driver/lake_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorpa::driver;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto manifest = LakeManifest::from_json(bytes);
    if (!manifest) {
        if (manifest.error().text().empty()) std::abort();
        return 0;
    }
    const std::filesystem::path root = "/project";
    const auto packages = lake_package_dirs(*manifest, packages_directory(*manifest, root), root);
    if (!packages && packages.error().text().empty()) std::abort();
    return 0;
}
