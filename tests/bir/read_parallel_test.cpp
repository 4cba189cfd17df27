// A program's declarations read on several threads against the same bytes read by one:
// the same list, the same error, the same position after it, whatever the bytes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bir/program.h"
#include "platform/cbor/parallel_list.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::test::cbor;
namespace cbor = platform::cbor;

std::string declaration(const std::string& name, int params) {
    std::vector<std::string> encoded_params;
    for (int i = 0; i < params; ++i) {
        encoded_params.push_back(entries({{text("var"), integer(static_cast<std::uint64_t>(i))},
                                          {text("ty"), text("object")},
                                          {text("borrow"), kFalse}}));
    }
    const std::string block =
        entries({{text("stmts"), array(0)}, {text("terminator"), text("unreachable")}});
    return entries({{text("name"), text(name)},
                    {text("module"), text("M")},
                    {text("params"), elements(encoded_params)},
                    {text("result"), text("object")},
                    {text("body"), variant("function", entries({{text("block"), block}}))}});
}

// `count` declarations of varied sizes. Where `decoys` says so, a name ends in the bytes a
// declaration begins with and a name of its own, "¥namecabc" in UTF-8: read from there, the
// bytes are a declaration named "abc" that ends where the true one does, which a thread that
// guessed its start there reads as well as the ones after it.
std::vector<std::string> declarations(int count, bool decoys) {
    const std::string decoy = "\xc2" + map(5) + text("name") + text("abc");
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string name =
            "f" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 9, 'x');
        if (decoys && i % 3 == 1) {
            name += decoy;
        }
        out.push_back(declaration(name, i % 5));
    }
    return out;
}

struct Outcome {
    std::unique_ptr<platform::Arena> arena = std::make_unique<platform::Arena>();
    List<Declaration> list;
    std::string error;
    std::uint64_t position = 0;
};

// Reads a list of declarations at the start of `bytes` into an arena, as a program does.
template <class Read>
Outcome read_with(const std::string& bytes, Read read) {
    Outcome outcome;
    cbor::Decoder decoder(as_bytes(bytes));
    decoder.set_arena(outcome.arena.get());
    if (read(decoder, outcome.list)) {
        outcome.position = decoder.position();
    } else {
        outcome.error = decoder.take_error().text();
    }
    return outcome;
}

Outcome read_alone(const std::string& bytes) {
    return read_with(bytes, [](cbor::Decoder& decoder, List<Declaration>& out) {
        return cbor::read_list(decoder, out, cbor::kReadElement<Declaration>,
                               Declaration::kMessageName);
    });
}

Outcome read_in_parallel(const std::string& bytes, std::size_t threads, std::size_t part_bytes) {
    return read_with(bytes, [&](cbor::Decoder& decoder, List<Declaration>& out) {
        return cbor::read_list_in_parallel(decoder, out, cbor::kReadElement<Declaration>,
                                           Declaration::kMessageName, {threads, part_bytes});
    });
}

void expect_same(const Outcome& parallel, const Outcome& alone, const std::string& what) {
    EXPECT_EQ(parallel.error, alone.error) << what;
    EXPECT_EQ(parallel.position, alone.position) << what;
    EXPECT_TRUE(parallel.list == alone.list) << what << ": " << parallel.list.size() << " against "
                                             << alone.list.size() << " declarations";
}

// Lists with and without decoys, followed by nothing, by more of a program or by a
// declaration that is not the list's, on as many threads as parts and on fewer.
TEST(ReadInParallel, ReadsTheListThatOneThreadReads) {
    for (const bool decoys : {false, true}) {
        for (const std::string& after :
             {std::string(), text("modules") + array(0), declaration("after", 2)}) {
            const std::string list = elements(declarations(60, decoys)) + after;
            const Outcome alone = read_alone(list);
            ASSERT_EQ(alone.error, "");
            ASSERT_EQ(alone.list.size(), 60u);
            for (const std::size_t threads : {2, 5, 16}) {
                for (const std::size_t part_bytes : {1, 64, 700}) {
                    expect_same(read_in_parallel(list, threads, part_bytes), alone,
                                std::to_string(threads) + " threads of at least " +
                                    std::to_string(part_bytes) + " bytes, decoys " +
                                    std::to_string(decoys) + ", " + std::to_string(after.size()) +
                                    " bytes after");
                }
            }
        }
    }
}

// Every kind of damage, anywhere: a byte changed, or the input cut off.
TEST(ReadInParallel, FailsAsOneThreadFailsWhateverTheDamage) {
    const std::string list = elements(declarations(24, true)) + text("modules");
    int failures = 0;
    for (std::size_t at = 0; at < list.size(); at += 7) {
        for (const char byte : {'\x00', '\x1c', '\xa5', '\xff'}) {
            std::string damaged = list;
            damaged[at] = byte;
            const Outcome alone = read_alone(damaged);
            failures += !alone.error.empty();
            expect_same(read_in_parallel(damaged, 4, 16), alone,
                        "byte " + std::to_string(at) + " made " + std::to_string(byte & 0xff));
        }
        const std::string cut = list.substr(0, at);
        expect_same(read_in_parallel(cut, 4, 16), read_alone(cut),
                    "cut after " + std::to_string(at) + " bytes");
    }
    EXPECT_GT(failures, 100);  // the damage is felt, not all of it skipped over
}

// Through a program's reader, on the machine's threads: a program of a few megabytes.
TEST(ReadInParallel, AProgramReadsItsManyDeclarations) {
    const std::vector<std::string> encoded = declarations(12'000, true);
    const std::string list = elements(encoded);
    ASSERT_GT(list.size(), std::size_t{2} << 20);
    const std::string program = entries({{text("bir_version"), integer(1)},
                                         {text("declarations"), list},
                                         {text("modules"), array(0)}});
    cbor::Decoder decoder(as_bytes(program));
    const auto read = Program::read_cbor(decoder);
    ASSERT_TRUE(read) << read.error().text();
    const Outcome alone = read_alone(list);
    ASSERT_EQ(alone.error, "");
    EXPECT_TRUE(read->declarations == alone.list);
    EXPECT_EQ(decoder.position(), program.size());
}

}  // namespace
}  // namespace vorpa::bir
