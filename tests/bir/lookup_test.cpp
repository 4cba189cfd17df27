/*
 * Tests name lookup on a program's declarations and equality of extern entries. The lookup tests
 * build programs of extern functions in an order they choose. They check that each stored name
 * finds its own element, that near misses and an empty program give null, and that unsorted input
 * never yields a wrong match.
 */
#include <gtest/gtest.h>

#include "bir/program.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;

// Keeps the names in the given order without sorting, so each test decides whether the list is
// sorted.
Program named(std::vector<std::string> names) {
    List<Declaration> declarations;
    for (std::string& name : names) {
        declarations.push_back(extern_function(std::move(name), {}, IrType::Object));
    }
    return program(std::move(declarations));
}

TEST(DeclarationLookup, FindsExactNamesInByteOrder) {
    // Sorted by bytes: upper case before lower case, é (0xC3 0xA9) after every ASCII letter.
    const Program sorted = named({"A", "Nat", "Nat.add", "Nat.add._boxed", "a", "z", "\xC3\xA9"});
    for (const Declaration& declaration : sorted.declarations) {
        const Declaration* found = sorted.declaration(declaration.name);
        // Compares addresses, so an equal name at another position would fail.
        EXPECT_EQ(found, &declaration) << declaration.name;
    }
    // Misses include prefixes, one-byte extensions, case variants and a lone first byte of the
    // two-byte é.
    for (const std::string missing : {"", "nat", "NAT", "Nat.ad", "Nat.add.", "Nat.add._boxed2",
                                      "0", "zz", "\xC3\xA9\xC3\xA9", "\xC3"}) {
        EXPECT_EQ(sorted.declaration(missing), nullptr) << missing;
    }
    EXPECT_EQ(named({}).declaration("a"), nullptr);
}

TEST(DeclarationLookup, DuplicatesAndDisorder) {
    Program duplicated = named({"a", "b", "b", "c"});
    EXPECT_EQ(duplicated.declaration("b"), &duplicated.declarations[2]);  // the last of them

    // Out of order the search may miss a name, but never answers with another one.
    const Program unsorted = named({"d", "a", "c", "b", "e"});
    for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
        const Declaration* found = unsorted.declaration(name);
        // Null and the right element both pass; only a different name fails.
        EXPECT_TRUE(found == nullptr || found->name == name) << name;
    }
}

TEST(ExternEntries, EqualWhenTheSameVariantHoldsTheSameTexts) {
    const ExternEntry standard{ExternEntry::Standard{"c", "f"}};
    const ExternEntry entries[] = {
        {ExternEntry::Adhoc{"c"}},         {ExternEntry::Inline{"c", "f"}},
        {ExternEntry::Standard{"c", "g"}}, {ExternEntry::Standard{"C", "f"}},
        {ExternEntry::Opaque{}},
    };
    for (const ExternEntry& other : entries) {
        // Differs from standard by variant, by the second text or by letter case alone, so each
        // must miss.
        EXPECT_FALSE(contains_extern_entry(standard, {other}));
    }
    EXPECT_TRUE(contains_extern_entry(standard, {entries[0], {ExternEntry::Standard{"c", "f"}}}));
    EXPECT_TRUE(contains_extern_entry({ExternEntry::Opaque{}}, {entries[4]}));
    // An empty list holds no entry.
    EXPECT_FALSE(contains_extern_entry({ExternEntry::Opaque{}}, {}));
}

}  // namespace
}  // namespace vorpa::bir
