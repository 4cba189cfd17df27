// The shared wire code as the tool links it: its one panic is the tool's panic, and strings
// are checked with the tool's UTF-8 reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/panic.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/reader.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {
namespace {

// In the tool's build, a length of 2^32, one past the largest u32, makes write_length throw
// vorpa::Panic with this message. FAIL runs only if nothing is thrown.
TEST(WireInTheTool, TheLengthLimitIsTheToolsPanic) {
    Bytes out;
    try {
        write_length(out, size_t{1} << 32);
        FAIL() << "no panic";
    } catch (const vorpa::Panic& panic) {
        EXPECT_EQ(panic.message, "a value exceeds the wire format's 2^32 length limit");
    }
}

TEST(WireInTheTool, StringsAreCheckedForUtf8) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
    };
    // The first case is a valid two-byte sequence. The others, each with a length that fits, must
    // all be refused with the one UTF-8 message.
    const std::vector<Case> cases = {
        {{2, 0, 0, 0, 0xC3, 0xA9}, true},
        {{2, 0, 0, 0, 0xC0, 0x80}, false},
        {{3, 0, 0, 0, 0xED, 0xA0, 0x80}, false},
        {{4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, false},
        {{1, 0, 0, 0, 0xFF}, false},
    };
    for (const Case& c : cases) {
        WireReader reader(c.bytes.data(), c.bytes.size());
        Result<std::string> read = reader.read_string();
        EXPECT_EQ(read.ok(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(read.error().message, "a string is not valid UTF-8");
        }
    }
}

TEST(WireInTheTool, WritesAndChecksTables) {
    TypeTable table;
    TypeDecl decl;
    decl.name = "T";
    // Ctor's fields go in order: name, tag, object size, usize, ssize, fields. T.mk holds one
    // object field whose type is parameter 0.
    decl.ctors = {Ctor{"T.mk", 0, 1, 0, 0, {{"f", FieldKind::object(0), Type::param(0)}}}};
    table.types.push_back(decl);
    // With params at 0, parameter 0 is out of scope. Once one parameter is declared, the table
    // validates and comes back equal after encode and decode.
    EXPECT_EQ(table.validate().error().message, "type parameter 0 of 0");
    table.types[0].params = 1;
    ASSERT_TRUE(table.validate());
    const Bytes bytes = table.encode();
    Result<TypeTable> decoded = TypeTable::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, table);
}

}  // namespace
}  // namespace vorpa::wire
