#include "codegen/c/c_generator.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "codegen/c/c_api_header.h"
#include "codegen/core/ascii.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/text_forms.h"
#include "error/try.h"

namespace vorpa::codegen::c {
namespace {

constexpr std::string_view kOptions[] = {"embed"};

std::string quoted(std::string_view text, bool escape_semicolon) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '\\' || ch == '"' || ch == '$' || (ch == ';' && escape_semicolon))
            out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// A header name interprets no escapes.
bool is_header_path(std::string_view package) {
    if (package.empty() || package.front() == '/') return false;
    for (const char ch : package) {
        if (ch < 0x20 || ch > 0x7e || ch == '"' || ch == '\\' || ch == '?') return false;
    }
    std::size_t start = 0;
    while (start <= package.size()) {
        const std::size_t end = std::min(package.find('/', start), package.size());
        if (package.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// The package reaches an #include line and the name a macro name: both must stay what they
// say in C.
constexpr ExternTextRules kExternTexts{
    "c", is_header_path,
    "a relative header path (printable ASCII without '\"', '\\', '?', a \"..\" component or a "
    "leading \"/\")",
    is_ascii_identifier, "a C identifier"};

void write_target_detection(SourceWriter& w, std::string_view id_upper) {
    const std::string lines[] = {
        R"(string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _vorpa_arch))",
        "if(APPLE AND CMAKE_OSX_ARCHITECTURES)",
        "  list(LENGTH CMAKE_OSX_ARCHITECTURES _vorpa_n)",
        "  if(NOT _vorpa_n EQUAL 1)",
        fmt::format("    message(FATAL_ERROR \"The vorpa runtime archive holds one architecture: "
                    "build one architecture, or set {}_VORPA_TARGET\")",
                    id_upper),
        "  endif()",
        R"(  string(TOLOWER "${CMAKE_OSX_ARCHITECTURES}" _vorpa_arch))",
        "endif()",
        R"(if(_vorpa_arch MATCHES "^(x86_64|amd64)$"))",
        "  set(_vorpa_arch x86_64)",
        R"(elseif(_vorpa_arch MATCHES "^(aarch64|arm64)$"))",
        "  set(_vorpa_arch aarch64)",
        "else()",
        fmt::format("  message(FATAL_ERROR \"No vorpa runtime for processor "
                    "${{CMAKE_SYSTEM_PROCESSOR}}: set {}_VORPA_TARGET\")",
                    id_upper),
        "endif()",
        R"(if(CMAKE_SYSTEM_NAME STREQUAL "iOS"))",
        R"(  if(CMAKE_OSX_SYSROOT MATCHES "[Ss]imulator"))",
        "    set(_vorpa_target ${_vorpa_arch}-apple-ios-sim)",
        "  else()",
        "    set(_vorpa_target ${_vorpa_arch}-apple-ios)",
        "  endif()",
        "elseif(APPLE)",
        "  set(_vorpa_target ${_vorpa_arch}-apple-darwin)",
        "elseif(WIN32)",
        "  if(MSVC)",
        "    set(_vorpa_target ${_vorpa_arch}-pc-windows-msvc)",
        "  else()",
        "    set(_vorpa_target ${_vorpa_arch}-pc-windows-gnu)",
        "  endif()",
        R"(elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux"))",
        "  set(_vorpa_target ${_vorpa_arch}-unknown-linux-gnu)",
        "else()",
        fmt::format("  message(FATAL_ERROR \"No vorpa runtime for ${{CMAKE_SYSTEM_NAME}}: set "
                    "{}_VORPA_TARGET\")",
                    id_upper),
        "endif()",
        fmt::format("set({}_VORPA_TARGET ${{_vorpa_target}} CACHE STRING \"Target triple of the "
                    "vorpa runtime\")",
                    id_upper),
    };
    for (const std::string& line : lines)
        w.line(line);
}

std::expected<void, error::CodegenError> write_release(SourceWriter& w, std::string_view id_upper,
                                                       const distribution::ArtifactMap& artifacts) {
    std::vector<std::string> targets;
    for (const auto& [target, artifact] : artifacts) {
        if (target != "xcframework") targets.push_back(target);
    }
    if (targets.empty())
        return std::unexpected(
            error::configuration("the vorpa release lists no runtime archive for any target"));
    w.line(
        fmt::format("option({}_FETCH_VORPA \"Download the vorpa runtime release (otherwise "
                    "find an installed one)\" ON)",
                    id_upper));
    w.open(fmt::format("if({}_FETCH_VORPA)", id_upper));
    w.open(fmt::format("if(NOT {}_VORPA_TARGET)", id_upper));
    write_target_detection(w, id_upper);
    w.close("endif()");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const distribution::Artifact& artifact = artifacts.find(targets[i])->second;
        w.line(fmt::format("{}({}_VORPA_TARGET STREQUAL {})", i == 0 ? "if" : "elseif", id_upper,
                           cmake_quote(targets[i])));
        w.line(fmt::format("  set(_vorpa_url {})", cmake_quote(artifact.url)));
        w.line(fmt::format("  set(_vorpa_sha256 {})", cmake_quote(artifact.sha256)));
    }
    w.line("else()");
    w.line(
        fmt::format("  message(FATAL_ERROR \"vorpa ${{{0}_VORPA_VERSION}} has no runtime for "
                    "${{{0}_VORPA_TARGET}} (available: {1})\")",
                    id_upper, fmt::join(targets, ", ")));
    w.line("endif()");
    w.line("include(FetchContent)");
    w.line(
        "FetchContent_Declare(vorpa_runtime URL ${_vorpa_url} URL_HASH SHA256=${_vorpa_sha256})");
    w.line("FetchContent_MakeAvailable(vorpa_runtime)");
    w.line(
        fmt::format("find_package(vorpa ${{{}_VORPA_VERSION}} EXACT CONFIG REQUIRED PATHS "
                    "${{vorpa_runtime_SOURCE_DIR}} NO_DEFAULT_PATH)",
                    id_upper));
    w.close("else()");
    w.indent++;
    w.line(
        fmt::format("find_package(vorpa ${{{}_VORPA_VERSION}} EXACT CONFIG REQUIRED)", id_upper));
    w.close("endif()");
    return {};
}

std::expected<std::string, error::CodegenError> cmake_lists(const GenerateRequest& request,
                                                            bool embed) {
    const std::string& id = request.boundary.id;
    const std::string id_upper = ascii_upper(id);
    const std::string& version = request.runtime.version;
    SourceWriter w;
    // A CMake comment ends at the line break: a control character would start a command.
    w.line(single_line_text(
        fmt::format("# Generated by vorpa {} from Lean {} for program {}. Do not edit.", version,
                    request.program.lean_version, request.program.name)));
    if (embed) {
        w.line(
            "# A directory of the host's CMake project (`add_subdirectory`), which provides the "
            "vorpa");
        w.line(fmt::format("# runtime {} as the target vorpa::runtime.", version));
        w.open("if(NOT TARGET vorpa::runtime)");
        w.line(
            fmt::format("message(FATAL_ERROR \"{0} needs the vorpa runtime {1}: find it "
                        "(find_package(vorpa {1} EXACT CONFIG)) before adding this directory\")",
                        id, version));
        w.close("endif()");
    } else {
        w.line("cmake_minimum_required(VERSION 3.20)");
        w.line(fmt::format("project({} LANGUAGES C)", id));
        w.line("");
        w.line(fmt::format("set({}_VORPA_VERSION {})", id_upper, cmake_quote(version)));
        w.open("if(NOT TARGET vorpa::runtime)");
        const auto& source = request.runtime.distribution.source;
        if (const auto* local = std::get_if<distribution::Distribution::Local>(&source)) {
            std::string_view dir = local->dir;
            while (!dir.empty() && dir.back() == '/')
                dir.remove_suffix(1);
            w.line("# Generated with a local vorpa distribution: its runtime, for this machine.");
            // CMake keeps "\;" as two characters in a quoted argument: a path is quoted
            // without escaping ";".
            w.line(
                fmt::format("find_package(vorpa ${{{}_VORPA_VERSION}} EXACT CONFIG REQUIRED "
                            "PATHS {} NO_DEFAULT_PATH)",
                            id_upper, quoted(std::string(dir) + "/runtime", false)));
        } else {
            const auto& release = std::get<distribution::Distribution::Release>(source);
            if (auto written = write_release(w, id_upper, release.artifacts); !written)
                return std::unexpected(written.error());
        }
        w.close("endif()");
    }
    w.line("");
    write_c_api_cmake(w, request);
    return std::move(w.out);
}

// Whether `embed` is on, once the options are known to the generator.
std::expected<bool, error::CodegenError> read_c_options(const TextMap& options) {
    VORPA_TRY_ASSIGN(accepted, check_generator_options(options, "c", kOptions));
    return embed_option(accepted, "C", {});
}

}  // namespace

std::string cmake_quote(std::string_view text) {
    return quoted(text, true);
}

void write_c_api_cmake(SourceWriter& w, const GenerateRequest& request) {
    const std::string& id = request.boundary.id;
    w.line(fmt::format("add_library({}", id));
    for (const auto& [path, text] : request.program_files) {
        if (path.ends_with(".c")) w.line("    " + path);
    }
    w.line(fmt::format("    src/{}.c", id));
    w.line(")");
    w.line(fmt::format("add_library({0}::{0} ALIAS {0})", id));
    w.line(fmt::format("target_compile_features({} PUBLIC c_std_11)", id));
    w.line(
        fmt::format("target_include_directories({} PUBLIC "
                    "$<BUILD_INTERFACE:${{CMAKE_CURRENT_SOURCE_DIR}}/include> "
                    "$<BUILD_INTERFACE:${{CMAKE_CURRENT_SOURCE_DIR}}/program>)",
                    id));
    w.line(fmt::format("target_link_libraries({} PUBLIC vorpa::runtime)", id));
}

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_c(
    const GenerateRequest& request) {
    const auto embed = read_c_options(request.options);
    if (!embed) return error::failure(embed.error());
    const auto bindings = check_extern_types_and_texts(request, kExternTexts);
    if (!bindings) return std::unexpected(bindings.error());
    auto texts = write_c_api_header(request, *bindings);
    if (!texts) return error::failure(texts.error());

    GeneratedFiles files = request.program_files;
    const std::string& id = request.boundary.id;
    files["include/" + id + ".h"] = std::move(texts->header);
    files["src/" + id + ".c"] = std::move(texts->source);
    auto cmake = cmake_lists(request, *embed);
    if (!cmake) return error::failure(cmake.error());
    files["CMakeLists.txt"] = std::move(*cmake);
    return files;
}

constinit const Generator kCGenerator{"c", generate_c, options_check<read_c_options>};

}  // namespace vorpa::codegen::c
