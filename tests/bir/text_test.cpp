// The names of calls, constructors and cases: 8-byte texts that a read program keeps in its
// arena and everything else on the heap. The sanitizer build turns a text that outlives its
// storage into a failure; the default build checks the values.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bir/program.h"
#include "platform/overloaded.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// Name is "Nat.add", which is 7 characters. Right-aligned to a width of 9, it gets two leading
// spaces: "[  Nat.add]".
TEST(Text, ComparesAndPrintsAsItsCharacters) {
    const Text name = "Nat.add";
    EXPECT_EQ(name, "Nat.add");
    EXPECT_EQ(name, std::string("Nat.add"));
    EXPECT_EQ(name, std::string_view("Nat.add"));
    EXPECT_EQ(name, Text(std::string("Nat.add")));
    EXPECT_NE(name, "Nat.ad");
    EXPECT_NE(name, Text("Nat.addd"));
    EXPECT_EQ(fmt::format("[{:>9}]", name), "[  Nat.add]");
    std::ostringstream out;
    out << name;
    EXPECT_EQ(out.str(), "Nat.add");
    EXPECT_EQ(std::string(name), "Nat.add");
    EXPECT_EQ(name.size(), 7u);
    EXPECT_TRUE(Text().empty());
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Text(""), Text());
}

// The 100-character value is assigned through a const reference so that the self-assignment path
// runs without a self-assign warning.
TEST(Text, CopiesAssignsAndMovesByValue) {
    Text a = std::string(100, 'a');
    Text b = a;
    EXPECT_EQ(b, a);
    b = "b";
    EXPECT_EQ(a, std::string(100, 'a'));
    const Text& same = a;
    a = same;
    EXPECT_EQ(a, std::string(100, 'a'));
    Text taken = std::move(a);
    // The test relies on a moved-from text reading as empty, not merely being valid.
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved text is empty
    EXPECT_EQ(taken, std::string(100, 'a'));
    a = std::move(b);
    EXPECT_EQ(a, "b");
    // A text given its own bytes keeps them.
    platform::Arena arena;
    // Each pass runs once with no arena and once with an arena. In both passes the text is
    // assigned from a view into its own storage. The second assignment drops the first byte, so
    // source and destination overlap.
    for (platform::Arena* where : {static_cast<platform::Arena*>(nullptr), &arena}) {
        Text self = std::string(40, 's');
        self.assign(self.view(), where);
        EXPECT_EQ(self, std::string(40, 's'));
        self.assign(self.view().substr(1), where);
        EXPECT_EQ(self, std::string(39, 's'));
    }
}

// A short text is read where it lies, a long or chunked one through a buffer; either way
// its bytes go to the decoder's arena, or to the heap when it has none.
TEST(Text, ReadsShortLongAndChunkedTexts) {
    const std::string long_name(300, 'n');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {text("Nat.add"), "Nat.add"},
        {text(""), ""},
        {text(long_name), long_name},
        {kIndefiniteText + text("Nat.") + text("add") + kBreak, "Nat.add"},
    };
    for (const auto& [payload, expected] : cases) {
        // copy lives outside the arena's scope. It is still compared after the arena is destroyed,
        // which the sanitizer build turns into a failure if the bytes were not copied out.
        Text copy;
        {
            platform::Arena arena;
            for (platform::Arena* where : {&arena, static_cast<platform::Arena*>(nullptr)}) {
                cbor::Decoder decoder(as_bytes(payload));
                decoder.set_arena(where);
                // read starts non-empty, so the expectation below shows that a successful read
                // replaces the old value rather than appending to it.
                Text read = "replaced";
                ASSERT_TRUE(cbor::Schema<Text>::read(decoder, read)) << expected;
                EXPECT_EQ(read, expected);
                // Every payload must be consumed completely. For the chunked case this includes
                // the trailing break.
                EXPECT_EQ(decoder.remaining_bytes(), 0u);
                copy = read;
            }
        }
        EXPECT_EQ(copy, expected);
    }
}

TEST(Text, RefusesWhatIsNoText) {
    // A well-formed value of the wrong kind gives a semantic error. The other two payloads fail at
    // the byte level instead.
    EXPECT_EQ(error_text(decode<Text>(integer(1))),
              semantic("invalid type: integer `1`, expected string"));
    EXPECT_EQ(error_text(decode<Text>("\x62\xc3\x28")), "Syntax(0)");
    EXPECT_EQ(error_text(decode<Text>("\x63" "ab")), kIo);
}

// Every name of a block and the blocks inside it: calls, closures, constructors, cases.
void collect_names(const Block& block, std::vector<const Text*>& names) {
    // The stored pointers point into the program. They are only valid while the decoded program
    // lives, which is why the test copies through them before its scope ends.
    const auto of_info = [&](const CtorInfo& info) { names.push_back(&info.name); };
    for (const Stmt& stmt : block.stmts) {
        // Join bodies are nested blocks, so their names are gathered by recursion.
        if (const auto* join = std::get_if<Stmt::Join>(&stmt.kind)) {
            collect_names(*join->body, names);
        } else if (const auto* let = std::get_if<Stmt::Let>(&stmt.kind)) {
            // Only full calls, partial applications, constructors and reuses carry a name. Every
            // other expression kind is skipped by the generic lambda.
            std::visit(Overloaded{
                           [&](const Expr::Fap& e) { names.push_back(&e.function); },
                           [&](const Expr::Pap& e) { names.push_back(&e.function); },
                           [&](const Expr::Ctor& e) { of_info(*e.info); },
                           [&](const Expr::Reuse& e) { of_info(*e.info); },
                           [](const auto&) {},
                       },
                       let->expr->kind);
        }
    }
    // Case is the only terminator with names. Its type name comes first, then each constructor
    // alternative's name and the names inside every alternative body, including the default.
    if (const auto* case_ = std::get_if<Terminator::Case>(&block.terminator.kind)) {
        names.push_back(&case_->type_name);
        for (const Alt& alt : case_->alts) {
            std::visit(Overloaded{
                           [&](const Alt::Ctor& a) {
                               of_info(a.info);
                               collect_names(a.body, names);
                           },
                           [&](const Alt::Default& a) { collect_names(a.body, names); },
                       },
                       alt.kind);
        }
    }
}

TEST(Text, NamesCopiedFromAProgramOutliveIt) {
    std::vector<Text> copies;
    std::vector<std::string> expected;
    {
        // The program and every pointer gathered from it are destroyed at the end of this block.
        // Only copies and expected survive it.
        const auto program = decode<Program>(
            read_file(std::string(VORPA_BIR_FIXTURES) + "/every_form.cbor"));
        ASSERT_TRUE(program) << program.error().text();
        std::vector<const Text*> names;
        for (const Declaration& declaration : program->declarations) {
            if (const auto* function = std::get_if<Body::Function>(&declaration.body.kind)) {
                collect_names(function->block, names);
            }
        }
        for (const Text* name : names) {
            copies.push_back(*name);
            // expected holds independent std::string copies, used as the reference values once the
            // program is gone.
            expected.emplace_back(*name);
        }
    }
    // These names must all appear, so that the final comparison cannot pass on an empty or partial
    // collection.
    for (const char* name : {"Nat.add", "Demo.walk._lambda_1", "Prod.mk", "Bool.true", "Bool"}) {
        EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;
    }
    // Each Text copy is compared with the matching string after its source program has been freed.
    EXPECT_EQ(copies, std::vector<Text>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace vorpa::bir
