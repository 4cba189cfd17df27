/*
 * Finds and runs external generator programs. The finder validates the language name, then walks
 * PATH in order for the first `vorpa-gen-<language>` that exists and is not a directory. The
 * runner feeds the request as JSON to standard input and captures both output streams under a size
 * cap. It then checks the result in a fixed order: overflow, exit status, request delivery,
 * parsing, reported errors, no files, clashing paths.
 */
#include "cli/generator_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "builds/publish.h"
#include "codegen/core/generate_response.h"
#include "config/generator_name.h"
#include "platform/path_clash.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vorpa::cli {
namespace {

error::DriverError plugin_failed(std::string message) {
    return error::DriverError::PluginFailed{std::move(message)};
}

// Renders a bare OS error code the way IoCause does, so spawn and wait failures read like other
// I/O errors.
std::string os_error_text(std::error_code error) {
    return error::IoCause{error, {}}.text();
}

// How long a plug-in's streams may stay silent after it has ended before they are let go:
// everything it wrote itself is in the pipes by then, so only a background process it left
// could still add to them.
constexpr std::chrono::seconds kQuietAfterExit{1};

// Picks the largest unit that divides evenly: 268435456 (256 << 20) gives "256 MiB", 1 << 30 gives
// "1 GiB", and 1000 gives "1000 bytes"; zero divides by any unit and gives "0 GiB".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

// Whether `path` names something that exists and is not a directory, links followed.
bool is_program_file(const std::filesystem::path& path) {
    // The error_code overload makes a missing or unreadable path count as no program instead of
    // throwing; a dangling link counts as not existing.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// A plug-in found in the current directory has no "/" in its path; it is started as such,
// never searched for on PATH again.
std::filesystem::path program_to_start(const std::filesystem::path& plugin) {
    // Any slash counts: "vorpa-gen-x" becomes "./vorpa-gen-x", while "bin/vorpa-gen-x" or an
    // absolute path is kept as it is.
    if (plugin.native().find('/') != std::string::npos) return plugin;
    return std::filesystem::path(".") / plugin;
}

// Refuses two files of a response that one file system would hold as one, or not at all: one
// path written twice ("a" and "./a"), paths that differ only in letter case or Unicode
// normalisation (one file where those are ignored, as on macOS), a file where
// another needs a directory. Keys that publishing refuses anyway are left to it.
error::Result<void> check_distinct_paths(std::string_view shown,
                                         const codegen::GeneratedFiles& files) {
    // The two vectors stay parallel, so the indices of a clash lead back to the keys the plug-in
    // wrote; a key without a relative output path is left out of both.
    std::vector<std::string> keys;
    std::vector<std::string> paths;
    for (const auto& [key, bytes] : files) {
        if (auto path = builds::output_relative_path(key)) {
            keys.push_back(key);
            paths.push_back(*std::move(path));
        }
    }
    const auto clash = platform::find_path_clash(paths);
    if (!clash) return {};
    // Quoted, so that a combining mark or another hidden difference shows.
    const std::string file = platform::quote_text(keys[clash->file]);
    const std::string other = platform::quote_text(keys[clash->other]);
    switch (clash->kind) {
        case platform::PathClash::Kind::SameFile:
            // Equal normalised paths mean one path spelled two ways; otherwise the paths met only
            // once case or normalisation was set aside.
            if (paths[clash->file] == paths[clash->other]) {
                return std::unexpected(plugin_failed(
                    fmt::format("the generator plugin {} wrote {} and {}, which name one file",
                                shown, file, other)));
            }
            return std::unexpected(plugin_failed(fmt::format(
                "the generator plugin {} wrote {} and {}, whose paths differ only in letter case "
                "or Unicode normalisation, which file systems such as macOS's ignore: there they "
                "are one file",
                shown, file, other)));
        case platform::PathClash::Kind::FileAsDirectory:
            return std::unexpected(plugin_failed(fmt::format(
                "the generator plugin {} wrote the file {} and {}, which needs a directory in its "
                "place",
                shown, file, other)));
    }
    return {};
}

}  // namespace

error::Result<std::filesystem::path> find_generator_plugin(std::string_view language) {
    // A name the rule refuses as invalid configuration is reported as a plug-in failure with the
    // same message; any other error passes through unchanged.
    if (auto named = config::check_generator_name(language); !named) {
        if (const auto* refused =
                std::get_if<error::DriverError::InvalidConfiguration>(&named.error().kind)) {
            return std::unexpected(plugin_failed(refused->message));
        }
        return std::unexpected(named.error());
    }
    const std::string file_name = fmt::format("vorpa-gen-{}", language);
    // An unset PATH is read as empty, which is one empty entry: the loop checks the bare file name
    // in the current directory once and stops.
    const char* path_variable = std::getenv("PATH");
    const std::string_view search_path = path_variable != nullptr ? path_variable : "";
    std::size_t start = 0;
    while (true) {
        // The clamp turns a missing colon into the end of the string, so the last entry is read to
        // the end: "/usr/bin::/bin" gives "/usr/bin", "" and "/bin", and a trailing colon adds a
        // final empty entry.
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string_view entry = search_path.substr(start, end - start);
        const std::filesystem::path candidate = entry.empty()
                                                    ? std::filesystem::path(file_name)
                                                    : std::filesystem::path(entry) / file_name;
        if (is_program_file(candidate)) return candidate;
        if (end == search_path.size()) break;
        start = end + 1;
    }
    return std::unexpected(plugin_failed(
        fmt::format("no generator for `{}`: it is not built in (rust, c, go, python, swift, ts) "
                    "and no `{}` is on PATH",
                    language, file_name)));
}

error::Result<codegen::GeneratedFiles> run_generator_plugin(
    const std::filesystem::path& plugin, const codegen::GenerateRequest& request) {
    return detail::run_generator_plugin(plugin, request, kMaxPluginOutput);
}

error::Result<codegen::GeneratedFiles> detail::run_generator_plugin(
    const std::filesystem::path& plugin, const codegen::GenerateRequest& request,
    std::size_t max_output) {
    // Lossy conversion keeps a path that is not valid UTF-8 printable in every message below.
    const std::string shown = platform::utf8_lossy(plugin.native());

    std::string request_bytes;
    request_bytes.reserve(128);
    // The request is serialised before anything is started, so a request that cannot be written
    // never runs the plug-in.
    if (auto written = request.write_json(request_bytes); !written) {
        return std::unexpected(
            plugin_failed(fmt::format("cannot write the request for the generator plugin {}: {}",
                                      shown, written.error().message)));
    }

    platform::Command command(program_to_start(plugin));
    command.stdin_bytes(std::move(request_bytes))
        .stdout_to(platform::Stream::Capture)
        .stderr_to(platform::Stream::Capture)
        .stop_reading_after_exit(kQuietAfterExit)
        .capture_limit(max_output);
    auto child = platform::Child::spawn(command);
    if (!child) {
        return std::unexpected(plugin_failed(fmt::format("cannot run the generator plugin {}: {}",
                                                         shown, os_error_text(child.error()))));
    }
    auto output = child->wait_with_output();
    if (!output) {
        return std::unexpected(plugin_failed(fmt::format("cannot run the generator plugin {}: {}",
                                                         shown, os_error_text(output.error()))));
    }

    // Overflow is checked first, because a capped stream holds only part of what was written; when
    // both overflow, the message names standard output.
    if (output->out_overflowed || output->err_overflowed) {
        return std::unexpected(plugin_failed(
            fmt::format("the generator plugin {} wrote more than {} on its standard {}", shown,
                        size_text(max_output), output->out_overflowed ? "output" : "error")));
    }
    // Standard error, trimmed at its end, appears only in the failed-status and malformed-response
    // messages.
    const std::string error_output = platform::utf8_lossy(output->err);
    const std::string_view error_text = platform::trim_end_white_space(error_output);
    // Judging the exit status before request delivery lets a plug-in that stopped early show its
    // own error output instead of a failed write.
    if (!output->status.success()) {
        return std::unexpected(plugin_failed(fmt::format(
            "the generator plugin {} failed ({}):\n{}", shown, output->status.text(), error_text)));
    }
    if (output->input_error) {
        return std::unexpected(
            plugin_failed(fmt::format("the generator plugin {} did not read its request: {}", shown,
                                      os_error_text(output->input_error))));
    }
    auto response = codegen::parse_generate_response(output->out);
    if (!response) {
        return std::unexpected(
            plugin_failed(fmt::format("the generator plugin {} wrote a malformed response: {}\n{}",
                                      shown, response.error().text(), error_text)));
    }
    // Each reported error becomes its own line indented by two spaces: errors "x" and "y" give the
    // two lines "  x" and "  y".
    if (!response->errors.empty()) {
        std::string listed;
        for (const auto& message : response->errors) {
            if (!listed.empty()) listed += '\n';
            listed += "  ";
            listed += message;
        }
        return std::unexpected(plugin_failed(
            fmt::format("the generator plugin {} reported errors:\n{}", shown, listed)));
    }
    // A response with neither errors nor files is still a failure.
    if (response->files.empty()) {
        return std::unexpected(
            plugin_failed(fmt::format("the generator plugin {} generated no files", shown)));
    }
    if (auto distinct = check_distinct_paths(shown, response->files); !distinct)
        return std::unexpected(std::move(distinct.error()));
    return std::move(response->files);
}

}  // namespace vorpa::cli
