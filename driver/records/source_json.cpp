/*
 * Writes a declaration's source as JSON and reads it back, keeping the nesting of the records: a
 * location object with package, origin and path, then a range of two positions or null. Writing
 * goes top-down through the small write_ helpers. Reading peeks for null, then walks the shapes
 * with read_record, whose callback gets each field's index in the order of its Field array. Origin
 * cases without content are bare strings, and cases with content are single-key objects. Parsed
 * values are held in locals (Path, Git, Range and the DeclSource itself) and reach the result only
 * after their read succeeds.
 */
#include "driver/records/source_json.h"

#include "error/try.h"
#include "platform/json/record.h"
#include "platform/json/variant.h"
#include "platform/overloaded.h"

namespace vorpa::driver {

using platform::json::Field;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;
using platform::json::Writer;

namespace {

void write_position(Writer& writer, const error::Position& position) {
    writer.begin_object();
    writer.key("line");
    writer.unsigned_integer(position.line);
    writer.key("column");
    writer.unsigned_integer(position.column);
    writer.end_object();
}

// Root and Toolchain become the bare strings "root" and "toolchain". Path becomes
// {"path":{"dir":...}} and Git becomes {"git":{"url":...,"rev":...}}, the forms that read_origin
// reads back.
void write_origin(Writer& writer, const PackageOrigin& origin) {
    std::visit(Overloaded{
                   [&](const PackageOrigin::Root&) { writer.string("root"); },
                   [&](const PackageOrigin::Toolchain&) { writer.string("toolchain"); },
                   [&](const PackageOrigin::Path& path) {
                       writer.begin_object();
                       writer.key("path");
                       writer.begin_object();
                       writer.key("dir");
                       writer.string(path.dir);
                       writer.end_object();
                       writer.end_object();
                   },
                   [&](const PackageOrigin::Git& git) {
                       writer.begin_object();
                       writer.key("git");
                       writer.begin_object();
                       writer.key("url");
                       writer.string(git.url);
                       writer.key("rev");
                       writer.string(git.rev);
                       writer.end_object();
                       writer.end_object();
                   },
               },
               origin.kind);
}

constexpr Field kPositionFields[] = {{"line"}, {"column"}};
constexpr RecordShape kPositionShape{"Position", kPositionFields, false};

ReadResult<void> read_position(Reader& reader, error::Position& position) {
    return platform::json::read_record(reader, kPositionShape, [&](std::size_t field) {
        // Index 0 is line and any other index is column, following kPositionFields.
        return store(reader.read_u32(), field == 0 ? position.line : position.column);
    });
}

constexpr Field kRangeFields[] = {{"start"}, {"end"}};
constexpr RecordShape kRangeShape{"Range", kRangeFields, false};

constexpr Field kPathFields[] = {{"dir"}};
constexpr RecordShape kPathShape{"Path", kPathFields, false};
constexpr Field kGitFields[] = {{"url"}, {"rev"}};
constexpr RecordShape kGitShape{"Git", kGitFields, false};
// This order sets the indices that read_origin switches on: 0 root, 1 toolchain, 2 path, 3 git. It
// differs from the variant's own order (Root, Path, Git, Toolchain), so reordering these names
// means changing the switch too.
constexpr std::string_view kOriginNames[] = {"root", "toolchain", "path", "git"};

ReadResult<void> read_origin(Reader& reader, PackageOrigin& origin) {
    constexpr std::string_view kEnum = "PackageOrigin";
    VORPA_TRY_ASSIGN(variant, platform::json::begin_variant(reader, kEnum, kOriginNames));
    // Only indices 2 and 3, path and git, are expected to carry content.
    VORPA_TRY(platform::json::expect_content(reader, variant, variant.index >= 2, kEnum));
    switch (variant.index) {
        case 0:
            origin.kind = PackageOrigin::Root{};
            return {};
        case 1:
            origin.kind = PackageOrigin::Toolchain{};
            return {};
        case 2: {
            PackageOrigin::Path path;
            auto read = platform::json::read_record(reader, kPathShape, [&](std::size_t) {
                return store(reader.read_string(), path.dir);
            });
            // If the read fails, origin keeps its earlier value, because path is moved in only
            // after the record has read in full.
            if (!read) return read;
            origin.kind = std::move(path);
            break;
        }
        // The default case is index 3, git, the last name in kOriginNames.
        default: {
            PackageOrigin::Git git;
            auto read = platform::json::read_record(reader, kGitShape, [&](std::size_t field) {
                return store(reader.read_string(), field == 0 ? git.url : git.rev);
            });
            if (!read) return read;
            origin.kind = std::move(git);
            break;
        }
    }
    return platform::json::end_variant(reader, kEnum);
}

constexpr Field kLocationFields[] = {{"package"}, {"origin"}, {"path"}};
constexpr RecordShape kLocationShape{"SourceLocation", kLocationFields, false};
constexpr Field kSourceFields[] = {{"location"}, {"range"}};
constexpr RecordShape kSourceShape{"DeclSource", kSourceFields, false};

}  // namespace

// An absent range is written as an explicit null under "range", which is the case the reader
// checks for on that field.
void write_json(Writer& writer, const DeclSource& source) {
    writer.begin_object();
    writer.key("location");
    writer.begin_object();
    writer.key("package");
    writer.string(source.location.package);
    writer.key("origin");
    write_origin(writer, source.location.origin);
    writer.key("path");
    writer.string(source.location.path);
    writer.end_object();
    writer.key("range");
    if (source.range) {
        writer.begin_object();
        writer.key("start");
        write_position(writer, source.range->start);
        writer.key("end");
        write_position(writer, source.range->end);
        writer.end_object();
    } else {
        writer.null();
    }
    writer.end_object();
}

// A missing source becomes JSON null, which read_optional_decl_source turns back into nullopt.
void write_json(Writer& writer, const std::optional<DeclSource>& source) {
    if (source) {
        write_json(writer, *source);
    } else {
        writer.null();
    }
}

// Peeking first lets a null be consumed and returned as nullopt without entering the record
// reader.
ReadResult<std::optional<DeclSource>> read_optional_decl_source(Reader& reader) {
    VORPA_TRY_ASSIGN(kind, reader.peek());
    if (kind == platform::json::Kind::Null) {
        VORPA_TRY(reader.read_null());
        return std::nullopt;
    }
    DeclSource source;
    auto read = platform::json::read_record(
        reader, kSourceShape, [&](std::size_t field) -> ReadResult<void> {
            if (field == 0) {
                // Member 0 is package, 1 is origin and any other index is path, as in
                // kLocationFields.
                return platform::json::read_record(reader, kLocationShape, [&](std::size_t member) {
                    switch (member) {
                        case 0:
                            return store(reader.read_string(), source.location.package);
                        case 1:
                            return read_origin(reader, source.location.origin);
                        default:
                            return store(reader.read_string(), source.location.path);
                    }
                });
            }
            // Field 1 is range, and a null there leaves source.range empty.
            VORPA_TRY_ASSIGN(range_kind, reader.peek());
            if (range_kind == platform::json::Kind::Null) return reader.read_null();
            Range range;
            auto read_range =
                platform::json::read_record(reader, kRangeShape, [&](std::size_t end) {
                    return read_position(reader, end == 0 ? range.start : range.end);
                });
            // If the range read fails, its error is returned before source.range is set.
            if (!read_range) return read_range;
            source.range = range;
            return {};
        });
    // The result type differs from ReadResult<void>, so read_record's error is passed on wrapped
    // in std::unexpected.
    if (!read) return std::unexpected(read.error());
    return source;
}

}  // namespace vorpa::driver
