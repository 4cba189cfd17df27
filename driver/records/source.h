#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/diagnostic.h"

// Where Lean code comes from, without machine-specific absolute paths: a file as a path
// inside the package that owns it, and a declaration's range in that file.

namespace vorpa::driver {

namespace cbor = platform::cbor;

// Where a package comes from.
struct PackageOrigin {
    // The workspace's root package: the project being built.
    struct Root {
        bool operator==(const Root&) const = default;
    };
    // A dependency on a local directory, as the Lake manifest writes it.
    struct Path {
        std::string dir;
        bool operator==(const Path&) const = default;
    };
    // A locked remote dependency.
    struct Git {
        std::string url;
        std::string rev;
        bool operator==(const Git&) const = default;
    };
    // The Lean toolchain's own sources.
    struct Toolchain {
        bool operator==(const Toolchain&) const = default;
    };
    std::variant<Root, Path, Git, Toolchain> kind;

    bool operator==(const PackageOrigin&) const = default;
    static constexpr std::string_view kMessageName = "enum PackageOrigin";
    static bool read_cbor(cbor::Decoder& decoder, PackageOrigin& out);
};

struct SourceLocation {
    std::string package;  // "lean" for the toolchain's sources
    PackageOrigin origin;
    std::string path;  // relative to the package's directory, "/"-separated

    bool operator==(const SourceLocation&) const = default;
    static constexpr std::string_view kMessageName = "struct SourceLocation";
    static bool read_cbor(cbor::Decoder& decoder, SourceLocation& out);
};

struct Range {
    error::Position start;
    error::Position end;

    bool operator==(const Range&) const = default;
    static constexpr std::string_view kMessageName = "struct Range";
    static bool read_cbor(cbor::Decoder& decoder, Range& out);
};

// Where a declaration is defined.
struct DeclSource {
    SourceLocation location;
    std::optional<Range> range;  // none when Lean keeps no ranges for the name

    bool operator==(const DeclSource&) const = default;
    static constexpr std::string_view kMessageName = "struct DeclSource";
    static bool read_cbor(cbor::Decoder& decoder, DeclSource& out);
};

// The source of one source-level constant behind the program's compiled declarations.
struct SourceEntry {
    std::string name;
    DeclSource source;

    bool operator==(const SourceEntry&) const = default;
    static constexpr std::string_view kMessageName = "struct SourceEntry";
    static bool read_cbor(cbor::Decoder& decoder, SourceEntry& out);
};

}  // namespace vorpa::driver
