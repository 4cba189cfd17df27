/*
 * Writes, reads and checks build-info.json. make_build_info hashes the inputs and copies the
 * versions, and build_info_text serialises the record. parse_build_info reads it back through
 * kFields and read_member, whose indices must stay in step. read_build_info rejects records whose
 * input keys point outside the project or its local dependencies. build_is_current then re-hashes
 * those inputs and compares the output tree, read by digest_tree, with the recorded output
 * digests.
 */
#include "driver/build_record.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "driver/lake_manifest.h"
#include "driver/paths.h"
#include "driver/versions.h"
#include "error/try.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/panic.h"
#include "vorpa/build_constants.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;

// std::map iterates in key order, so the same map always yields the same text.
void write_string_map(json::Writer& writer, const std::map<std::string, std::string>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
        writer.key(key);
        writer.string(value);
    }
    writer.end_object();
}

void write_string_list(json::Writer& writer, const std::vector<std::string>& list) {
    writer.begin_array();
    for (const auto& item : list)
        writer.string(item);
    writer.end_array();
}

// The position of each name here is the case number read_member uses for it. Reordering this list
// without the switch would store members in the wrong fields. Only "language" carries the false
// flag.
constexpr std::array<json::Field, 14> kFields{{
    {"build_key"},
    {"lean_version"},
    {"lean_githash"},
    {"bir_version"},
    {"adapter_version"},
    {"vorpa_version"},
    {"runtime_abi"},
    {"worker_identity"},
    {"input_digests"},
    {"project"},
    {"link_directives"},
    {"output_digests"},
    {"platform_products"},
    {"language", false},
}};

json::ReadResult<void> read_member(json::Reader& reader, BuildInfo& info, std::size_t index) {
    switch (index) {
        case 0:
            return json::store(reader.read_string(), info.build_key);
        case 1:
            return json::store(reader.read_string(), info.lean_version);
        case 2:
            return json::store(reader.read_string(), info.lean_githash);
        case 3:
            return json::store(reader.read_u32(), info.bir_version);
        case 4:
            return json::store(reader.read_u32(), info.adapter_version);
        case 5:
            return json::store(reader.read_string(), info.vorpa_version);
        case 6:
            return json::store(reader.read_u32(), info.runtime_abi);
        case 7:
            return json::store(reader.read_string(), info.worker_identity);
        case 8:
            return json::read_string_map(reader, info.input_digests);
        case 9:
            return json::store(reader.read_string(), info.project);
        case 10:
            return json::read_string_list(reader, info.link_directives);
        case 11:
            return json::read_string_map(reader, info.output_digests);
        case 12:
            return json::read_string_list(reader, info.platform_products);
        case 13:
            return json::store(reader.read_string(), info.language);
    }
    // Reached only if read_record passes an index of 14 or more, beyond the 14 fields of kFields.
    panic("build record member index out of range");
}

// The walk of `digest_tree`. Nothing is followed: a link is listed as a link, so the walk
// never leaves the directory, and a device, FIFO or socket is refused unread.
error::Result<void> walk_tree(const fs::path& directory, const std::string& prefix,
                              FileTree& files) {
    const auto cannot_read = [](const fs::path& path, std::error_code error) {
        return std::unexpected(
            error::DriverError::io(fmt::format("cannot read {}", display(path)), error));
    };
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) return cannot_read(directory, error);
    // increment reports failure through `error` and ends the iteration. The check at the top of
    // the loop, and the one after it, catch a failed step.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return cannot_read(directory, error);
        const fs::path& path = entries->path();
        const std::string key = prefix + path.filename().string();
        // symlink_status does not follow links, so a link to a directory is listed as a link
        // rather than walked.
        const fs::file_type type = entries->symlink_status(error).type();
        if (error) return cannot_read(path, error);
        if (type == fs::file_type::directory) {
            // Keys accumulate "/"-separated prefixes, so src/a/b.c becomes "src/a/b.c" whatever
            // the platform's separator.
            VORPA_TRY(walk_tree(path, key + "/", files));
            continue;
        }
        // Only the root's record is skipped: "sub/build-info.json" has a non-empty prefix and is
        // kept.
        if (prefix.empty() && key == kBuildInfoFile) continue;
        if (type == fs::file_type::symlink) {
            const fs::path target = fs::read_symlink(path, error);
            if (error) return cannot_read(path, error);
            // A link's entry holds its target path text in place of file bytes, marked is_link.
            files.insert_or_assign(key, TreeFile{target.native(), true});
            continue;
        }
        // Everything that is neither a directory nor a link ends up here. Any failure of
        // read_regular_file, such as a file over kMaxTreeFileSize, becomes "cannot read".
        auto bytes = platform::read_regular_file(path, platform::kMaxTreeFileSize);
        if (!bytes) return cannot_read(path, bytes.error());
        files.insert_or_assign(key, TreeFile{*std::move(bytes), false});
    }
    if (error) return cannot_read(directory, error);
    return {};
}

// The BLAKE3 digest of an input file, or nothing when it is not a regular file that can be
// read whole.
std::optional<std::string> input_digest(const fs::path& path) {
    // Any failure becomes nullopt, and nullopt never equals a recorded digest, so build_is_current
    // treats such an input as changed.
    const auto bytes = platform::read_regular_file(path, platform::kMaxTreeFileSize);
    if (!bytes) return std::nullopt;
    return platform::blake3_hex(*bytes);
}

// The directories whose files a record may name as inputs: the project's, and the directory
// of every local dependency that its Lake manifest names, whose files the worker lists with
// leading "../" steps when they lie outside the project.
std::vector<fs::path> input_roots(const fs::path& project_root) {
    std::vector<fs::path> roots{project_root.lexically_normal()};
    const auto bytes =
        platform::read_file(project_root / "lake-manifest.json", platform::kMaxSmallFileSize);
    // With no readable or parsable Lake manifest, only the project root is allowed.
    if (!bytes) return roots;
    const auto manifest = LakeManifest::from_json(*bytes);
    if (!manifest) return roots;
    for (const ManifestPackage& package : manifest->packages) {
        // Only packages of type "path" that name a directory add a root; the directory is taken
        // relative to the project root and normalised.
        if (package.type == "path" && package.dir) {
            roots.push_back((project_root / *package.dir).lexically_normal());
        }
    }
    return roots;
}

// Whether a stored input key names a file inside one of the roots: "/"-separated, its ".."
// steps only at the start (so that no link on the way can turn them elsewhere), no empty or
// "." component and no control character, and below a root once joined to the project.
bool is_input_key_inside(std::string_view key, const fs::path& project_root,
                         const std::vector<fs::path>& roots) {
    // The loop checks each "/"-separated component. For "../dep/A.lean" the components ".."
    // (leading), "dep" and "A.lean" all pass. "src/../x" fails at a ".." that follows a name, and
    // "a//b", "/abs" and "a/" each fail on an empty component.
    bool leading = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == ".") return false;
        if (part == "..") {
            if (!leading) return false;
        } else {
            leading = false;
        }
        if (end == key.size()) break;
        start = end + 1;
    }
    if (leading) return false;  // only ".." steps: a directory, not a file
    if (has_control_character(key)) return false;
    // For a project at /p with a dependency root /dep, "../dep/x" becomes /dep/x, which is "x"
    // relative to /dep and is accepted. "../other/x" starts with ".." relative to both roots and
    // is refused. The results "." (the root itself) and empty (no relative path) are refused too.
    const fs::path path = (project_root / key).lexically_normal();
    return std::ranges::any_of(roots, [&](const fs::path& root) {
        const fs::path inside = path.lexically_relative(root);
        return !inside.empty() && *inside.begin() != ".." && inside != ".";
    });
}

}  // namespace

error::Result<BuildInfo> make_build_info(const std::string& build_key, std::string_view language,
                                         const LeanProject& project, const Analysis& analysis,
                                         const std::vector<fs::path>& input_paths,
                                         std::vector<std::string> link_directives) {
    BuildInfo info;
    // Keys are relative to the project root. insert_or_assign keeps one entry for a path given
    // twice.
    for (const auto& path : input_paths) {
        auto bytes = platform::read_regular_file(path, platform::kMaxTreeFileSize);
        if (!bytes) {
            return std::unexpected(error::DriverError::io(
                fmt::format("cannot read input {}", display(path)), bytes.error()));
        }
        info.input_digests.insert_or_assign(relative_path(project.root, path),
                                            platform::blake3_hex(*bytes));
    }
    // output_digests and platform_products are left empty here.
    info.build_key = build_key;
    info.language = language;
    info.lean_version = analysis.toolchain.lean_version;
    info.lean_githash = analysis.toolchain.lean_githash;
    info.adapter_version = analysis.toolchain.adapter_version;
    info.bir_version = analysis.success.bir.bir_version;
    info.vorpa_version = std::string(kVersion);
    info.runtime_abi = kRuntimeAbiVersion;
    info.worker_identity = project.worker_identity;
    info.project = project.project_path;
    info.link_directives = std::move(link_directives);
    return info;
}

std::string build_info_text(const BuildInfo& info) {
    // Members are written in the order of kFields; "language" is always written, even when empty.
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    writer.begin_object();
    writer.key("build_key");
    writer.string(info.build_key);
    writer.key("lean_version");
    writer.string(info.lean_version);
    writer.key("lean_githash");
    writer.string(info.lean_githash);
    writer.key("bir_version");
    writer.unsigned_integer(info.bir_version);
    writer.key("adapter_version");
    writer.unsigned_integer(info.adapter_version);
    writer.key("vorpa_version");
    writer.string(info.vorpa_version);
    writer.key("runtime_abi");
    writer.unsigned_integer(info.runtime_abi);
    writer.key("worker_identity");
    writer.string(info.worker_identity);
    writer.key("input_digests");
    write_string_map(writer, info.input_digests);
    writer.key("project");
    writer.string(info.project);
    writer.key("link_directives");
    write_string_list(writer, info.link_directives);
    writer.key("output_digests");
    write_string_map(writer, info.output_digests);
    writer.key("platform_products");
    write_string_list(writer, info.platform_products);
    writer.key("language");
    writer.string(info.language);
    writer.end_object();
    // Writing into a string is not expected to fail, so a failed status is treated as a fault of
    // the program.
    if (!writer.status()) panic("build record serializes");
    return text;
}

std::optional<BuildInfo> parse_build_info(std::string_view text) {
    static constexpr json::RecordShape kShape{"BuildInfo", kFields};
    auto info = json::read_document<BuildInfo>(text, [](json::Reader& reader, BuildInfo& into) {
        return json::read_record(
            reader, kShape, [&](std::size_t index) { return read_member(reader, into, index); });
    });
    if (!info) return std::nullopt;
    return *std::move(info);
}

std::optional<StoredBuild> read_build_info(const fs::path& output_dir,
                                           const fs::path& project_root) {
    // A file larger than kMaxDocumentSize counts as unreadable, and no record is returned.
    const auto bytes = platform::read_file(output_dir / kBuildInfoFile, platform::kMaxDocumentSize);
    if (!bytes) return std::nullopt;
    auto info = parse_build_info(*bytes);
    if (!info) return std::nullopt;
    // A record that names an input elsewhere would make the currency check read any file.
    const std::vector<fs::path> roots = input_roots(project_root);
    // Every key is checked before any path is built, so a single bad key rejects the whole record.
    for (const auto& [key, digest] : info->input_digests) {
        if (!is_input_key_inside(key, project_root, roots)) return std::nullopt;
    }
    StoredBuild stored;
    // The map is sorted by key, so input_paths and inputs come out in key order. The two lists are
    // index-aligned, each path given once in display form and once with its digest.
    for (const auto& [key, digest] : info->input_digests) {
        fs::path path = project_root / key;
        stored.input_paths.push_back(display(path));
        stored.inputs.emplace_back(std::move(path), digest);
    }
    stored.build_key = std::move(info->build_key);
    stored.link_directives = std::move(info->link_directives);
    stored.platform_products = std::move(info->platform_products);
    stored.output_digests = std::move(info->output_digests);
    return stored;
}

error::Result<FileTree> digest_tree(const fs::path& directory) {
    FileTree files;
    std::error_code error;
    // A failed existence check also yields the empty map, the same result as a missing directory.
    if (!fs::exists(directory, error)) return files;
    VORPA_TRY(walk_tree(directory, "", files));
    return files;
}

bool is_host_cache_file(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        // Both "/" and "\" split components, and a component must equal "__pycache__" exactly.
        // "a/__pycache__/m.pyc" and "a\__pycache__\m.pyc" match, "x__pycache__/m" does not. At the
        // last component, end is npos and substr takes the rest.
        const std::size_t end = path.find_first_of("/\\", start);
        if (path.substr(start, end - start) == "__pycache__") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

bool build_is_current(const fs::path& output_dir, const StoredBuild& stored) {
    // A changed or missing input returns false before the output directory is walked.
    for (const auto& [path, digest] : stored.inputs) {
        if (input_digest(path) != digest) return false;
    }
    auto files = digest_tree(output_dir);
    if (!files) return false;
    // Platform products are dropped from the found files, so they are neither required nor
    // counted.
    for (const auto& product : stored.platform_products)
        files->erase(product);
    // Map keys are unique, so equal sizes together with each found key being recorded mean the two
    // sets of paths are the same.
    if (files->size() != stored.output_digests.size()) return false;
    for (const auto& [key, file] : *files) {
        const auto recorded = stored.output_digests.find(key);
        // Any link in the output makes it not current, since only regular files have recorded
        // digests.
        if (file.is_link || recorded == stored.output_digests.end() ||
            platform::blake3_hex(file.bytes) != recorded->second) {
            return false;
        }
    }
    return true;
}

}  // namespace vorpa::driver
