#include "tests/standin/lake_project_fixture.h"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/process.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver::test {
namespace {

// The stream state is checked after the write, so a failed open or a failed write both throw.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Fields reach the Python script as hex, so any bytes, NUL included, survive the command line.
std::string to_hex(std::string_view bytes) {
    std::string hex;
    for (const char c : bytes)
        hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return hex;
}

// Throws when the command cannot start or ends unsuccessfully, adding its standard error when it
// ran.
std::string checked_output(const platform::Command& command) {
    const auto ran = platform::run(command);
    if (!ran || !ran->status.success()) {
        throw std::runtime_error("oracle failed: " + command.program().string() +
                                 (ran ? ": " + ran->err : std::string()));
    }
    return ran->out;
}

}  // namespace

// Doubled braces are literal braces in fmt; `packages` goes into the JSON verbatim, so it must
// already be JSON.
std::string lake_manifest(std::string_view name, std::string_view packages) {
    return fmt::format(
        "{{\"version\": \"1.2.0\",\n \"packagesDir\": \".lake/packages\",\n"
        " \"packages\": {},\n \"name\": \"{}\",\n \"lakeDir\": \".lake\",\n"
        " \"fixedToolchain\": false}}\n",
        packages, name);
}

std::filesystem::path write_lake_project(const std::filesystem::path& directory,
                                         std::string_view manifest) {
    std::filesystem::create_directories(directory);
    write_file(directory / "lean-toolchain", std::string(vorpa::test::kStandinPin) + "\n");
    write_file(directory / "lakefile.toml", "name = \"demo\"\ndefaultTargets = [\"Demo\"]\n");
    write_file(directory / "lake-manifest.json", manifest);
    return directory;
}

Toolchain standin_toolchain() {
    // Throws with the resolver's error text, e.g. when install_toolchain has not run.
    auto toolchain = resolve_toolchain(vorpa::test::kStandinPin, std::nullopt, false);
    if (!toolchain) throw std::runtime_error(toolchain.error().text());
    return *toolchain;
}

Toolchain standin_toolchain_record(const std::filesystem::path& directory,
                                   std::string_view lean_githash,
                                   std::string_view sysroot_identity) {
    Toolchain toolchain;
    toolchain.name = std::string(vorpa::test::kStandinPin);
    toolchain.directory = directory;
    toolchain.lean = directory / "bin" / "lean";
    toolchain.lake = directory / "bin" / "lake";
    toolchain.lean_version = "4.34.1";
    toolchain.lean_githash = std::string(lean_githash);
    toolchain.sysroot_identity = std::string(sysroot_identity);
    return toolchain;
}

// The stream is "vorpa:" followed by the label and then each field, each one prefixed by its
// length as 8 little-endian bytes. For example, "u32:7" becomes the length 4 followed by 07 00 00
// 00.
std::string framed_digest_oracle(std::string_view label, const std::vector<std::string>& fields) {
    static constexpr std::string_view kScript = R"(
import struct, sys
def frame(data):
    return struct.pack('<Q', len(data)) + data
out = b'vorpa:' + frame(bytes.fromhex(sys.argv[1]))
for field in sys.argv[2:]:
    if field.startswith('u32:'):
        out += frame(struct.pack('<I', int(field[4:])))
    else:
        out += frame(bytes.fromhex(field))
sys.stdout.buffer.write(out)
)";
    platform::Command python("python3");
    python.args({"-c", std::string(kScript), to_hex(label)});
    for (const std::string& field : fields) {
        // A field that starts with "u32:" is passed as it is, so raw bytes that happen to begin
        // with those four characters are read as a number.
        python.arg(field.starts_with("u32:") ? field : to_hex(field));
    }
    const std::string stream = checked_output(python);
    platform::Command b3sum("b3sum");
    b3sum.args({"--no-names"}).stdin_bytes(stream);
    // b3sum prints 64 hex digits before anything else; substr keeps only the digest.
    return checked_output(b3sum).substr(0, 64);
}

std::string b3sum_file(const std::filesystem::path& path) {
    platform::Command b3sum("b3sum");
    b3sum.args({"--no-names", path.string()});
    return checked_output(b3sum).substr(0, 64);
}

}  // namespace vorpa::driver::test
