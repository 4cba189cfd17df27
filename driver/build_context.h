#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorpa::driver {

enum class Endian : std::uint8_t { Little, Big };

// Where and for what the driver builds.
struct BuildContext {
    std::filesystem::path base_dir;
    std::filesystem::path output_root;
    std::filesystem::path work_root;
    std::string host;
    std::string target;
    std::uint32_t pointer_width = 64;
    Endian endian = Endian::Little;

    bool operator==(const BuildContext&) const = default;

    // A context that builds for the machine the tool runs on.
    static BuildContext for_host(std::filesystem::path base_dir, std::filesystem::path output_root,
                                 std::filesystem::path work_root);
};

// The target triple of the machine the tool was built for.
std::string host_triple();

}  // namespace vorpa::driver
