/*
 * Makes a CBOR worker answer by running python3 twice: once to apply a Python edit to a JSON
 * answer and once to run scripts/cbor-fixture on the result. A failing step returns its standard
 * error.
 */
#include "tests/standin/edited_response.h"

#include "tests/helpers/run_program.h"

namespace vorpa::test {

namespace {

const std::string& python() {
    // Found once, on first call; the newline that `command -v` prints is stripped, and the result
    // is empty when python3 is not on PATH.
    static const std::string found = [] {
        std::string path = run_program("/bin/sh", {"-c", "command -v python3"}).out;
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }();
    return found;
}

// Looked up while the test program starts, before any test changes PATH.
const bool python_found_at_start = !python().empty();

}  // namespace

std::expected<std::filesystem::path, std::string> edited_response(
    const std::filesystem::path& source, std::string_view edit,
    const std::filesystem::path& directory) {
    const std::filesystem::path json = directory / "response.json";
    const std::filesystem::path cbor = directory / "response.cbor";
    const ProgramRun edited =
        run_program(python(), {"-c",
                               "import json,sys; r=json.load(open(sys.argv[1])); " +
                                   std::string(edit) + "; json.dump(r, open(sys.argv[2], 'w'))",
                               source.string(), json.string()});
    // The error text is what Python wrote to standard error, e.g. a traceback from a bad `edit`.
    if (edited.status != 0) return std::unexpected(edited.err);
    const ProgramRun encoded = run_program(
        python(), {VORPA_SOURCE_DIR "/scripts/cbor-fixture", json.string(), cbor.string()});
    if (encoded.status != 0) return std::unexpected(encoded.err);
    return cbor;
}

}  // namespace vorpa::test
