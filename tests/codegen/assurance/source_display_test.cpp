/*
 * Tests how a declaration's source location is turned into a path for display. Files of a root
 * package are joined under the given project root, and so are files of a path package under their
 * relative path. Git packages are shown under a <package:name> prefix and toolchain files under
 * <lean>, whatever the root. source_display_location appends line:column taken from the start of
 * the range when a range is known.
 */
#include "codegen/core/assurance/source_display.h"

#include <gtest/gtest.h>

namespace vorpa::codegen::assurance {
namespace {

using driver::PackageOrigin;

driver::SourceLocation at(PackageOrigin::Root) {
    // The parameter is unused: the location is always a root-package file of the package "demo".
    return {"demo", {PackageOrigin::Root{}}, "Demo/Main.lean"};
}

TEST(SourceDisplayPath, EveryOrigin) {
    struct Case {
        PackageOrigin origin;
        std::string root;
        std::string display;
    };
    // Trailing slashes of a path origin are reduced to one separator, unlike the root. An empty
    // root or an empty origin path adds no prefix or separator.
    const Case cases[] = {
        {{PackageOrigin::Root{}}, "", "Demo/Main.lean"},
        {{PackageOrigin::Root{}}, "/home/me/proj", "/home/me/proj/Demo/Main.lean"},
        // The root is used as it is given, trailing slash included.
        {{PackageOrigin::Root{}}, "proj/", "proj//Demo/Main.lean"},
        {{PackageOrigin::Path{"../dep"}}, "", "../dep/Demo/Main.lean"},
        {{PackageOrigin::Path{"../dep//"}}, "", "../dep/Demo/Main.lean"},
        {{PackageOrigin::Path{"../dep/"}}, "/w", "/w/../dep/Demo/Main.lean"},
        {{PackageOrigin::Path{""}}, "", "Demo/Main.lean"},
        {{PackageOrigin::Git{"https://example.org/x.git", "abc"}},
         "/w",
         "<package:demo>/Demo/Main.lean"},
        {{PackageOrigin::Toolchain{}}, "/w", "<lean>/Demo/Main.lean"},
        {{PackageOrigin::Toolchain{}}, "", "<lean>/Demo/Main.lean"},
    };
    for (const Case& c : cases) {
        const driver::SourceLocation location{"demo", c.origin, "Demo/Main.lean"};
        EXPECT_EQ(source_display_path(location, c.root), c.display) << c.root;
    }
}

TEST(SourceDisplayLocation, PathAloneOrWithTheRangesStart) {
    EXPECT_EQ(source_display_location(std::nullopt, "/w"), std::nullopt);
    driver::DeclSource source{at(PackageOrigin::Root{}), std::nullopt};
    EXPECT_EQ(source_display_location(source, "/w"), "/w/Demo/Main.lean");
    // The range runs from 12:3 to 14:1, and only its start, 12:3, is appended to the path.
    source.range = driver::Range{{12, 3}, {14, 1}};
    EXPECT_EQ(source_display_location(source, "/w"), "/w/Demo/Main.lean:12:3");
}

}  // namespace
}  // namespace vorpa::codegen::assurance
