#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorpa::test {

// A worker answer for the stand-in worker, made from the readable JSON answer `source`: the
// Python statement `edit` changes its JSON `r`, then scripts/cbor-fixture encodes it. Writes
// `<directory>/response.json` and `<directory>/response.cbor` and returns the CBOR file, or
// what Python printed when a step failed. Python is the python3 (with cbor2) that the test
// program found on PATH when it started, before a StandinEnvironment changed PATH.
std::expected<std::filesystem::path, std::string> edited_response(
    const std::filesystem::path& source, std::string_view edit,
    const std::filesystem::path& directory);

}  // namespace vorpa::test
