#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorpa::test {

// python3 as the test process finds it on PATH: the one with cbor2, before a
// StandinEnvironment puts its own programs first.
std::string python_on_path();

// A worker answer for the stand-in worker, made from the readable JSON answer `source`: the
// Python statement `edit` changes its JSON `r`, then scripts/cbor-fixture encodes it. Writes
// `<directory>/response.json` and `<directory>/response.cbor` and returns the CBOR file, or
// what Python printed when a step failed.
std::expected<std::filesystem::path, std::string> edited_response(
    const std::string& python, const std::filesystem::path& source, std::string_view edit,
    const std::filesystem::path& directory);

}  // namespace vorpa::test
