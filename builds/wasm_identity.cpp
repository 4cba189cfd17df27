/*
 * Writes a program's identity into a WebAssembly module as a custom section, reads it back, and
 * compares it with the identity that a TypeScript output's index.js holds. with_program_identity
 * appends the section to a linked module. linked_program_identity walks the module's sections to
 * find it again. index_js_loads joins the two halves, and the two output checks apply it to the
 * program.wasm and index.js in an output directory.
 */
#include "builds/wasm_identity.h"

#include <cstdint>

#include "platform/fs.h"

namespace vorpa::builds {
namespace {

// The module magic "\0asm" followed by binary format version 1 as four little-endian bytes; the
// explicit length keeps the embedded zero bytes in the view.
constexpr std::string_view kWasmHeader{"\0asm\1\0\0\0", 8};
constexpr std::uint8_t kCustomSection = 0;

// A file of the output, or nothing when it is missing or cannot be read.
std::optional<std::string> read_output_file(const std::filesystem::path& path) {
    auto bytes = platform::read_regular_file(path, platform::kMaxTreeFileSize);
    if (!bytes) return std::nullopt;
    return *std::move(bytes);
}

// Unsigned LEB128 puts seven bits in each byte, lowest group first, and sets the high bit on every
// byte but the last: 300 gives 0xAC 0x02, and zero still writes one byte.
void append_leb128(std::string& out, std::uint32_t value) {
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
}

// An unsigned LEB128 number of at most 32 bits at the front of `in`, which it leaves behind.
std::optional<std::uint32_t> take_leb128(std::string_view& in) {
    std::uint32_t value = 0;
    // At most five bytes are read, enough for 32 bits; input that ends first, or a fifth byte that
    // still has its continuation bit set, yields nothing.
    for (int shift = 0; shift < 35 && !in.empty(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

// The section is id 0, then its size, then the content: the name's length, the name, and the
// identity bytes with no length of their own, so the identity runs to the section's end. With a
// 20-byte identity the content is 1 + 13 + 20 = 34 bytes, and the size is the single byte 0x22.
std::string with_program_identity(std::string module, std::string_view identity) {
    std::string content;
    append_leb128(content, static_cast<std::uint32_t>(kIdentitySection.size()));
    content += kIdentitySection;
    content += identity;
    module += static_cast<char>(kCustomSection);
    append_leb128(module, static_cast<std::uint32_t>(content.size()));
    return module + content;
}

std::optional<std::string> linked_program_identity(std::string_view module) {
    if (!module.starts_with(kWasmHeader)) return std::nullopt;
    module.remove_prefix(kWasmHeader.size());
    while (!module.empty()) {
        const auto id = static_cast<std::uint8_t>(module.front());
        module.remove_prefix(1);
        const auto size = take_leb128(module);
        // A size past the end of what remains means the bytes are not a well-formed module, so the
        // search ends with nothing instead of reading beyond them.
        if (!size || *size > module.size()) return std::nullopt;
        std::string_view content = module.substr(0, *size);
        module.remove_prefix(*size);
        if (id != kCustomSection) continue;
        const auto name_size = take_leb128(content);
        if (!name_size || *name_size > content.size()) return std::nullopt;
        // The first section with this name wins, and the sections after it are not examined.
        if (content.substr(0, *name_size) == kIdentitySection)
            return std::string(content.substr(*name_size));
    }
    return std::nullopt;
}

bool index_js_loads(std::string_view index_js, std::string_view module) {
    const auto identity = linked_program_identity(module);
    // The identity must appear between double quotes, so it never matches as a mere prefix of a
    // longer literal; an empty identity never counts as loaded.
    return identity && !identity->empty() &&
           index_js.find('"' + *identity + '"') != std::string_view::npos;
}

bool output_links_its_program(const std::filesystem::path& output_dir) {
    const auto module = read_output_file(output_dir / "program.wasm");
    // index.js is read only when program.wasm could be read.
    const auto index_js = module ? read_output_file(output_dir / "index.js") : std::nullopt;
    return index_js && index_js_loads(*index_js, *module);
}

bool output_links_another_program(const std::filesystem::path& output_dir,
                                  std::string_view index_js) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = output_dir / "program.wasm";
    // symlink_status does not follow a link, so a dangling link counts as present and then, being
    // unreadable, as another program; other status errors fall through to the read.
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return false;
    const auto module = read_output_file(path);
    return !module || !index_js_loads(index_js, *module);
}

}  // namespace vorpa::builds
