/*
 * Tests the fingerprint functions. record_fingerprint hashes a versioned header, a record's
 * material and one "uses" line per dependency, carrying that dependency's digest.
 * component_digests groups mutually recursive definitions into one component text, in which
 * members are ordered by name and uses lines name outside dependencies only. Each member's digest
 * is then the hash of the component digest and the member's name. Expected values come from
 * sha256sum or from platform::sha256_hex over texts built by hand.
 */
#include "codegen/core/assurance/fingerprints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "internal_message.h"
#include "platform/digest.h"
#include "tool_output.h"

namespace vorpa::codegen::assurance {
namespace {

using driver::DefinitionRecord;

// Lean version written into every header, so changing it changes every digest.
constexpr std::string_view kLean = "4.34.1";

// The digest of a definition is the SHA-256 of the component text's hex digest, a newline, and the
// definition's name. Members of one cycle share a text but still get different digests.
std::string member_digest(std::string_view component_text, std::string_view name) {
    return platform::sha256_hex(platform::sha256_hex(component_text) + "\n" + std::string(name));
}

// Checks the digest against the sha256sum tool. printf's %s keeps the material from being read as
// a format. sha256sum prints the hex digest followed by "  -" and a newline for standard input.
TEST(RecordFingerprint, WithoutDependenciesIsTheDigestOfLabelVersionAndMaterial) {
    const std::string material = "spec vorpa.property\nlevels 0\n0 sort 0\nroots\ntype 0";
    const auto fingerprint = record_fingerprint(material, {}, {}, kLean);
    ASSERT_TRUE(fingerprint.has_value());
    const std::string sha256sum = tool_output(
        "sh",
        {"-c", "printf 'vorpa-assurance-1\\nlean 4.34.1\\n%s' \"$1\" | sha256sum", "sh", material});
    EXPECT_EQ(*fingerprint + "  -\n", sha256sum);
}

// Uses lines follow the order of the uses list, B before A, not sorted. Each is preceded by a
// newline, and the text ends without one.
TEST(RecordFingerprint, UsesLinesFollowTheRecordsOrder) {
    const DefinitionDigests digests{{"B", std::string(64, 'b')}, {"A", std::string(64, 'a')}};
    const std::vector<std::string> uses{"B", "A"};
    const auto fingerprint = record_fingerprint("m", uses, digests, kLean);
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_EQ(*fingerprint,
              platform::sha256_hex("vorpa-assurance-1\nlean 4.34.1\nm\nuses B " +
                                   std::string(64, 'b') + "\nuses A " + std::string(64, 'a')));
}

// The error names only the first undescribed dependency, Missing.one, even though Missing.two is
// also unknown.
TEST(RecordFingerprint, FirstUndescribedDependencyFails) {
    const DefinitionDigests digests{{"Known", std::string(64, '0')}};
    const std::vector<std::string> uses{"Known", "Missing.one", "Missing.two"};
    const auto fingerprint = record_fingerprint("m", uses, digests, kLean);
    ASSERT_FALSE(fingerprint.has_value());
    EXPECT_EQ(internal_message(fingerprint.error()),
              "a record uses Missing.one, which the worker did not describe");
    const std::vector<std::string> one{"X"};
    // Failure also holds when no digests are given at all.
    EXPECT_FALSE(record_fingerprint("m", one, {}, kLean).has_value());
}

// The expected texts show several rules at once. even and odd share one component. Members are
// ordered by name. Each member is written as "member name", its material, then uses lines for
// dependencies outside the component, sorted by name and deduplicated. So leaf appears once under
// even, and odd's uses of itself and of even are dropped.
TEST(ComponentDigests, ComponentTextsAsDescribed) {
    // leaf uses nothing; even and odd use each other (odd also itself, even leaf twice);
    // top uses the cycle and leaf.
    const std::vector<DefinitionRecord> definitions{
        {"top", "T", {"odd", "leaf", "even"}},
        {"odd", "O", {"even", "odd"}},
        {"leaf", "L", {}},
        {"even", "E", {"leaf", "odd", "leaf"}},
    };
    const auto digests = component_digests(definitions, kLean);
    ASSERT_TRUE(digests.has_value());
    ASSERT_EQ(digests->size(), 4u);

    const std::string header = "vorpa-assurance-1 definitions\nlean 4.34.1\n";
    const std::string leaf = member_digest(header + "member leaf\nL\n", "leaf");
    EXPECT_EQ(digests->at("leaf"), leaf);

    const std::string cycle = header + "member even\nE\nuses leaf " + leaf + "\nmember odd\nO\n";
    EXPECT_EQ(digests->at("even"), member_digest(cycle, "even"));
    EXPECT_EQ(digests->at("odd"), member_digest(cycle, "odd"));
    EXPECT_NE(digests->at("even"), digests->at("odd"));

    // top lists its dependencies as odd, leaf, even, but the text has them sorted as even, leaf,
    // odd, each with its digest.
    const std::string top = header + "member top\nT\nuses even " + digests->at("even") +
                            "\nuses leaf " + leaf + "\nuses odd " + digests->at("odd") + "\n";
    EXPECT_EQ(digests->at("top"), member_digest(top, "top"));
}

// No definitions is a success with an empty map, not an error.
TEST(ComponentDigests, EmptyListGivesNoDigests) {
    const auto digests = component_digests({}, kLean);
    ASSERT_TRUE(digests.has_value());
    EXPECT_TRUE(digests->empty());
}

// a depends on b, which in turn uses two undescribed names. The error reports b as the user and
// gone as the first missing name.
TEST(ComponentDigests, UndescribedDependencyFailsWithBothNames) {
    const std::vector<DefinitionRecord> definitions{
        {"a", "A", {"b"}},
        {"b", "B", {"gone", "also.gone"}},
    };
    const auto digests = component_digests(definitions, kLean);
    ASSERT_FALSE(digests.has_value());
    EXPECT_EQ(internal_message(digests.error()),
              "the definition b uses gone, which the worker did not describe");
}

// The fixed seed makes the graph the same on every run. Each definition gets zero to four uses of
// random targets, which can include itself and repeats.
TEST(ComponentDigests, OrderOfDefinitionsAndUsesChangesNothing) {
    // A random graph with cycles of every size.
    std::mt19937 random(7);
    std::vector<DefinitionRecord> definitions(300);
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        definitions[i].name = fmt::format("D.{}", i);
        definitions[i].material = fmt::format("def D.{}\nlevels 0", i);
    }
    for (DefinitionRecord& definition : definitions) {
        const std::size_t uses = random() % 5;
        for (std::size_t u = 0; u < uses; ++u)
            definition.dependencies.push_back(definitions[random() % definitions.size()].name);
    }
    const auto digests = component_digests(definitions, kLean);
    ASSERT_TRUE(digests.has_value());

    // Reordering the definitions and each dependency list must give identical digests, three times
    // over.
    for (int round = 0; round < 3; ++round) {
        std::ranges::shuffle(definitions, random);
        for (DefinitionRecord& definition : definitions)
            std::ranges::shuffle(definition.dependencies, random);
        const auto shuffled = component_digests(definitions, kLean);
        ASSERT_TRUE(shuffled.has_value());
        EXPECT_EQ(*shuffled, *digests);
    }
    // Only the Lean version changes here, yet D.0's digest must differ.
    const auto other_version = component_digests(definitions, "4.35.0");
    ASSERT_TRUE(other_version.has_value());
    EXPECT_NE(other_version->at("D.0"), digests->at("D.0"));
}

TEST(ComponentDigests, MillionLongChainNeedsNoDeepStack) {
    // Each definition uses the next; the walk must not recurse once per link.
    constexpr std::size_t kLength = 1'000'000;
    std::vector<DefinitionRecord> definitions(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        definitions[i].name = fmt::format("C.{}", i);
        definitions[i].material.push_back('m');
        // The last definition has no dependency, so the chain has no cycle and every component has
        // one member.
        if (i + 1 < kLength) definitions[i].dependencies.push_back(fmt::format("C.{}", i + 1));
    }
    const auto digests = component_digests(definitions, kLean);
    ASSERT_TRUE(digests.has_value());
    ASSERT_EQ(digests->size(), kLength);

    const std::string header = "vorpa-assurance-1 definitions\nlean 4.34.1\n";
    const std::string last = fmt::format("C.{}", kLength - 1);
    const std::string before = fmt::format("C.{}", kLength - 2);
    // The last link's text has no uses line. The one before has one uses line carrying the last
    // link's digest.
    EXPECT_EQ(digests->at(last), member_digest(header + "member " + last + "\nm\n", last));
    EXPECT_EQ(digests->at(before), member_digest(header + "member " + before + "\nm\nuses " + last +
                                                     " " + digests->at(last) + "\n",
                                                 before));
}

}  // namespace
}  // namespace vorpa::codegen::assurance
