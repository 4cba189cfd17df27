#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorpa::test {

// The bytes of a file; empty when it cannot be read (a comparison then names what is missing).
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vorpa::test
