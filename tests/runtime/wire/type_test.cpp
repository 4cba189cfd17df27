/*
 * Tests the wire encoding of type expressions, result descriptions (Returns), host signatures and
 * Nat magnitudes. Most tests build values with the Type and Returns factories and encode them into
 * Bytes. They compare the result with byte vectors written by hand, then parse those bytes back
 * and expect an equal value. The failure tests feed short, unknown or trailing bytes to
 * parse_type_bytes, parse_returns_bytes, HostSignature::decode or read_magnitude and compare the
 * exact error text. Other tests cover instantiate, the 256-level nesting limit, deep copies, Lean
 * type texts held on handle places, and the panic on lengths beyond 32 bits.
 */
#include "runtime/wire/type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/wire/codec_support.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/returns.h"
#include "tests/runtime/wire/wire_builder.h"

namespace vorpa::wire {
namespace {

using test::nat;
using test::simple;
using test::WireBuilder;

// The String type, which encodes as the single byte 16, as the list case in encoded_types shows.
Type str() {
    return simple(TypeTag::String);
}

// Wraps Nat in count option layers, so the expression is count+1 levels deep and encodes as count
// bytes of 20 followed by 0; nested_options(255) is exactly 256 levels.
Type nested_options(size_t count) {
    Type type = nat();
    for (size_t i = 0; i < count; ++i)
        type = Type::option(type);
    return type;
}

// Every variant with the bytes it is written as, written out by hand.
struct EncodedType {
    Type type;
    std::vector<uint8_t> bytes;
};

// Tags 0 to 19 and Opaque (28) are one-byte simple types; 20 to 27 are composites whose children
// follow their tag, with counts and numbers as little-endian u32.
std::vector<EncodedType> encoded_types() {
    std::vector<EncodedType> cases;
    for (uint8_t tag = 0; tag <= 19; ++tag)
        cases.push_back({simple(static_cast<TypeTag>(tag)), {tag}});
    cases.push_back({simple(TypeTag::Opaque), {28}});
    cases.push_back({Type::option(nat()), {20, 0}});
    cases.push_back({Type::list(str()), {21, 16}});
    cases.push_back({Type::array(Type::list(nat())), {22, 21, 0}});
    cases.push_back({Type::prod(nat(), str()), {23, 0, 16}});
    cases.push_back({Type::except(str(), simple(TypeTag::Unit)), {24, 16, 17}});
    // Bytes are tag 25, parameter count 2 as four bytes, Nat 0, String 16, then the result Bool 2.
    cases.push_back(
        {Type::function({nat(), str()}, simple(TypeTag::Bool)), {25, 2, 0, 0, 0, 0, 16, 2}});
    cases.push_back({Type::function({}, nat()), {25, 0, 0, 0, 0, 0}});
    // 0x01020304 is written low byte first, giving 4, 3, 2, 1 after the tag.
    cases.push_back({Type::param(0x01020304), {26, 4, 3, 2, 1}});
    // Tag 27, then the u32 id 7, then a u32 count of 0 arguments.
    cases.push_back({Type::inductive(7, {}), {27, 7, 0, 0, 0, 0, 0, 0, 0}});
    // Tag 27, id 1, count 2, Nat 0, then param(0) as 26 and four zero bytes.
    cases.push_back({Type::inductive(1, {nat(), Type::param(0)}),
                     {27, 1, 0, 0, 0, 2, 0, 0, 0, 0, 26, 0, 0, 0, 0}});
    return cases;
}

// Round trip: the encoding must match the hand-written bytes exactly, and decoding those bytes
// must give back an equal Type.
TEST(WireType, EncodesAndDecodesEveryVariant) {
    for (const EncodedType& c : encoded_types()) {
        Bytes out;
        c.type.encode(out);
        EXPECT_EQ(out, c.bytes) << "tag " << int(c.type.tag);
        Result<Type> decoded = parse_type_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.type) << "tag " << int(c.type.tag);
    }
}

// Each message names what was missing: 29 is the first tag above Opaque, {20} lacks the option's
// element, and {24, 30, 0} shows an unknown tag inside a composite failing the whole parse.
TEST(WireType, RefusesMalformedBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "wire data ends after 0 bytes; 1 more expected"},
        {{29}, "unknown type tag 29"},
        {{255}, "unknown type tag 255"},
        {{20}, "wire data ends after 1 bytes; 1 more expected"},
        {{23, 0}, "wire data ends after 2 bytes; 1 more expected"},
        {{24, 30, 0}, "unknown type tag 30"},
        // The parameter count is checked before any parameter is read.
        {{25, 5, 0, 0, 0, 0, 0, 0, 0}, "a length of 5 exceeds the remaining wire data"},
        {{25, 1, 0, 0, 0, 0}, "wire data ends after 6 bytes; 1 more expected"},
        {{26, 1, 0}, "wire data ends after 3 bytes; 4 more expected"},
        {{27, 0, 0, 0, 0, 2, 0, 0, 0, 0}, "a length of 2 exceeds the remaining wire data"},
        {{0, 0}, "1 unexpected bytes after the wire data"},
    };
    // Parsing must consume the whole input; {0, 0} decodes Nat and then fails on the one extra
    // byte.
    for (const Case& c : cases) {
        Result<Type> decoded = parse_type_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(decoded) << c.message;
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// Depth counts the root: a list over 254 options over Nat is 256 levels and is accepted, while 255
// options make 257 and are refused. Siblings do not add up, so 15 parameters of 255 levels under
// one function stay at 256.
TEST(WireType, LimitsNestingTo256Levels) {
    const std::string too_deep = "a type expression nests deeper than 256 levels";
    struct Case {
        Type type;
        bool accepted;
    };
    // Fifteen copies of a 255-level expression (254 options over Nat); each function parameter is
    // checked on its own depth, not summed.
    std::vector<Type> wide_params(15, nested_options(254));
    const std::vector<Case> cases = {
        {nested_options(255), true},
        {nested_options(256), false},
        {Type::list(nested_options(254)), true},
        {Type::list(nested_options(255)), false},
        {Type::function(wide_params, nat()), true},
        {Type::function({nat()}, nested_options(255)), false},
        {Type::inductive(0, {nat(), nested_options(255)}), false},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        c.type.encode(bytes);
        Result<Type> decoded = parse_type_bytes(bytes.data(), bytes.size());
        EXPECT_EQ(decoded.ok(), c.accepted);
        // The guards keep a wrongly accepted or refused case from dereferencing a failed Result;
        // the EXPECT above has already recorded the mismatch.
        if (c.accepted && decoded) {
            EXPECT_EQ(*decoded, c.type);
        }
        if (!c.accepted && !decoded) {
            EXPECT_EQ(decoded.error().message, too_deep);
        }
    }
    // Each expression of a result description and of a signature has its own root.
    const Returns deep = Returns::eio(nested_options(255), nested_options(255));
    // The eio result holds two 256-level types and still parses, so the Returns wrapper adds no
    // level.
    Bytes returns_bytes;
    deep.encode(returns_bytes);
    EXPECT_TRUE(parse_returns_bytes(returns_bytes.data(), returns_bytes.size()));
    // A 256-level answer type in an async result is refused with the same message as a bare type.
    const Returns too = Returns::async(0, {nested_options(256)}, nat());
    returns_bytes.clear();
    too.encode(returns_bytes);
    EXPECT_EQ(parse_returns_bytes(returns_bytes.data(), returns_bytes.size()).error().message,
              too_deep);
    const Bytes signature =
        encode_host_signature({0, {nested_options(256)}, Returns::plain(nat())});
    EXPECT_EQ(HostSignature::decode(signature.data(), signature.size()).error().message, too_deep);
}

// Copies share no children: changing the copy's list element to String leaves the original's
// element Nat. Equality also compares param indices, inductive ids and the tag, so prod and except
// with the same parts differ.
TEST(WireType, CopiesAreDeepAndCompareByValue) {
    const Type original = Type::inductive(3, {Type::list(nat()), Type::param(1)});
    Type copy = original;
    EXPECT_EQ(copy, original);
    copy.parts[0].parts[0] = str();
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.parts[0], Type::list(nat()));
    EXPECT_NE(Type::param(1), Type::param(2));
    EXPECT_NE(Type::inductive(1, {}), Type::inductive(2, {}));
    EXPECT_NE(Type::prod(nat(), str()), Type::except(nat(), str()));
}

// instantiate replaces param(i) with args[i] anywhere in the expression; an index at or past
// args.size() fails with "i of n".
TEST(WireType, InstantiatesTypeParameters) {
    const std::vector<Type> two = {nat(), str()};
    const std::vector<Type> three = {nat(), str(), Type::list(nat())};
    struct Case {
        Type type;
        std::vector<Type> args;
        std::string expected;  // the encoded result as bytes, or the error
    };
    // Turns the encoding into a string, so that one expected field can hold either the result's
    // bytes or an error message.
    auto bytes_of = [](const Type& type) {
        Bytes out;
        type.encode(out);
        return std::string(out.begin(), out.end());
    };
    const std::vector<Case> cases = {
        {Type::param(2), two, "type parameter 2 of 2 is not instantiated"},
        {Type::param(2), three, bytes_of(Type::list(nat()))},
        {Type::param(0), {}, "type parameter 0 of 0 is not instantiated"},
        {nat(), {}, bytes_of(nat())},
        {Type::prod(Type::param(1), Type::param(0)), two, bytes_of(Type::prod(str(), nat()))},
        {Type::function({Type::param(0)}, Type::option(Type::param(1))), two,
         bytes_of(Type::function({nat()}, Type::option(str())))},
        {Type::inductive(4, {Type::array(Type::param(1))}), two,
         bytes_of(Type::inductive(4, {Type::array(str())}))},
        // The first failure in order is reported.
        {Type::except(Type::param(5), Type::param(3)), two,
         "type parameter 5 of 2 is not instantiated"},
    };
    for (const Case& c : cases) {
        const Type before = c.type;
        Result<Type> result = c.type.instantiate(c.args);
        EXPECT_EQ(result ? bytes_of(*result) : result.error().message, c.expected);
        // instantiate returns a new Type and leaves the receiver unchanged, even when it fails.
        EXPECT_EQ(c.type, before);
    }
}

// The first byte is the kind: 0 plain, 1 io, 2 eio, 3 async. The async case writes its number 3 as
// a u32, a u32 count of 2 answers (Nat 0, Unit 17), then the value String 16.
TEST(WireReturns, EncodesAndDecodesEveryKind) {
    struct Case {
        Returns returns;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {Returns::plain(nat()), {0, 0}},
        {Returns::io(str()), {1, 16}},
        {Returns::eio(str(), Type::option(nat())), {2, 16, 20, 0}},
        {Returns::async(3, {nat(), simple(TypeTag::Unit)}, str()),
         {3, 3, 0, 0, 0, 2, 0, 0, 0, 0, 17, 16}},
        {Returns::async(0, {}, nat()), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes out;
        c.returns.encode(out);
        EXPECT_EQ(out, c.bytes);
        Result<Returns> decoded = parse_returns_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.returns);
    }
}

// Kind 4 is past the last kind; {2, 16} lacks eio's second type; the async count 9 exceeds the
// zero bytes left after it.
TEST(WireReturns, RefusesMalformedBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "wire data ends after 0 bytes; 1 more expected"},
        {{4, 0}, "invalid result kind 4"},
        {{2, 16}, "wire data ends after 2 bytes; 1 more expected"},
        {{3, 0, 0, 0, 0, 9, 0, 0, 0, 0}, "a length of 9 exceeds the remaining wire data"},
        {{0, 0, 0}, "1 unexpected bytes after the wire data"},
    };
    for (const Case& c : cases) {
        Result<Returns> decoded = parse_returns_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(decoded) << c.message;
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// For async, only the value is substituted: rets keep param(0) and even the out-of-range param(7)
// without error. The eio and io kinds substitute every type they hold.
TEST(WireReturns, InstantiationLeavesAsyncAnswersAsTheyAre) {
    const std::vector<Type> args = {nat(), str()};
    const Returns async = Returns::async(2, {Type::param(0), Type::list(Type::param(7))},
                                         Type::prod(Type::param(1), Type::param(0)));
    Result<Returns> instantiated = async.instantiate(args);
    ASSERT_TRUE(instantiated) << instantiated.error().message;
    EXPECT_EQ(*instantiated, Returns::async(2, async.rets, Type::prod(str(), nat())));

    Result<Returns> eio = Returns::eio(Type::param(1), Type::param(0)).instantiate(args);
    ASSERT_TRUE(eio);
    EXPECT_EQ(*eio, Returns::eio(str(), nat()));
    // Both eio types are out of range; the first, param(4), is the one reported.
    EXPECT_EQ(Returns::eio(Type::param(4), Type::param(3)).instantiate(args).error().message,
              "type parameter 4 of 2 is not instantiated");
    EXPECT_EQ(*Returns::io(Type::param(0)).instantiate(args), Returns::io(nat()));
}

// Here the handle places are the list's opaque element, the bare inductive parameter, and three in
// the result: the inductive, its opaque argument and returns.value, in that order. A null text is
// held as an empty string.
TEST(HostSignature, GivesItsHandlePlacesTheirLeanTypesInOrder) {
    const Type opaque = Type::simple(TypeTag::Opaque);
    HostSignature signature{0,
                            {Type::list(opaque), Type::inductive(0, {})},
                            Returns::eio(Type::inductive(1, {opaque}), opaque)};
    const char* const lean_types[] = {"IO Nat", "", "E", nullptr, "IO String"};
    // The count must equal the number of handle places: 5 here, and 4 is refused below.
    ASSERT_TRUE(signature.hold_lean_types(lean_types, 5));
    std::vector<std::string> held;
    for (const Type* place : signature.handle_places())
        held.push_back(place->lean_type);
    EXPECT_EQ(held, (std::vector<std::string>{"IO Nat", "", "E", "", "IO String"}));
    EXPECT_EQ(signature.returns.value.lean_type, "IO String");
    // The texts are no part of the signature's bytes.
    HostSignature plain{0, {Type::list(opaque), Type::inductive(0, {})},
                        Returns::eio(Type::inductive(1, {opaque}), opaque)};
    EXPECT_EQ(encode_host_signature(signature), encode_host_signature(plain));
    EXPECT_EQ(plain.hold_lean_types(lean_types, 4).error().message,
              "4 handle types for a signature of 5 handle places");
    // An async program's: the parameters, its answers in operation order, then its value.
    HostSignature async{0, {opaque}, Returns::async(0, {Type::list(opaque), opaque}, opaque)};
    const char* const async_types[] = {"A", "B", "C", "D"};
    ASSERT_TRUE(async.hold_lean_types(async_types, 4));
    EXPECT_EQ(async.params[0].lean_type, "A");
    EXPECT_EQ(async.returns.rets[0].element().lean_type, "B");
    EXPECT_EQ(async.returns.rets[1].lean_type, "C");
    EXPECT_EQ(async.returns.value.lean_type, "D");
}

TEST(HostSignature, EncodesAndDecodesWholeSignatures) {
    const HostSignature signature{1, {Type::param(0), str()}, Returns::io(Type::list(nat()))};
    const Bytes bytes = encode_host_signature(signature);
    // The layout is the u32 type-parameter count 1, the u32 parameter count 2, param(0) and
    // String, then io (1) over list(Nat) (21, 0).
    const Bytes expected = WireBuilder().u32(1).u32(2).raw({26, 0, 0, 0, 0, 16, 1, 21, 0}).bytes();
    EXPECT_EQ(bytes, expected);
    Result<HostSignature> decoded = HostSignature::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, signature);

    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(HostSignature::decode(longer.data(), longer.size()).error().message,
              "1 unexpected bytes after the wire data");
    // The count 4 is checked against the 3 bytes that remain before any parameter is read.
    const Bytes short_count = WireBuilder().u32(0).u32(4).raw({0, 0, 0}).bytes();
    EXPECT_EQ(HostSignature::decode(short_count.data(), short_count.size()).error().message,
              "a length of 4 exceeds the remaining wire data");
    // The count, the one parameter and the Nat byte make 9 bytes, and the missing result kind is
    // the 1 more expected.
    const Bytes no_result = WireBuilder().u32(0).u32(1).raw({0}).bytes();
    EXPECT_EQ(HostSignature::decode(no_result.data(), no_result.size()).error().message,
              "wire data ends after 9 bytes; 1 more expected");
}

// The number of arguments must equal the type-parameter count, and the result declares 0 type
// parameters.
TEST(HostSignature, InstantiatesWithOneArgumentPerTypeParameter) {
    const HostSignature generic{
        2, {Type::param(0), Type::option(Type::param(1))}, Returns::eio(str(), Type::param(1))};
    Result<HostSignature> instantiated = generic.instantiate({nat(), str()});
    ASSERT_TRUE(instantiated) << instantiated.error().message;
    EXPECT_EQ(*instantiated,
              (HostSignature{0, {nat(), Type::option(str())}, Returns::eio(str(), str())}));

    const HostSignature one{1, {Type::param(0)}, Returns::plain(nat())};
    EXPECT_EQ(one.instantiate({}).error().message, "0 type arguments for 1 type parameters");
    EXPECT_EQ(one.instantiate({nat(), nat()}).error().message,
              "2 type arguments for 1 type parameters");
    // Declaring one type parameter while using index 1 fails during substitution, after the count
    // check passes.
    const HostSignature unbound{1, {Type::param(1)}, Returns::plain(nat())};
    EXPECT_EQ(unbound.instantiate({nat()}).error().message,
              "type parameter 1 of 1 is not instantiated");
}

// The input is 64-bit little-endian limbs; the output is a u32 byte length, then the value's bytes
// low first, with high zero bytes dropped and zero written as length 0. {0, 1} is 2^64, so 9 bytes
// ending in 1.
TEST(NatMagnitude, IsMinimalLittleEndianBytes) {
    struct Case {
        std::vector<uint64_t> digits;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {{}, {0, 0, 0, 0}},
        {{0}, {0, 0, 0, 0}},
        {{0, 0}, {0, 0, 0, 0}},
        {{1}, {1, 0, 0, 0, 1}},
        {{256}, {2, 0, 0, 0, 0, 1}},
        {{0xFFFFFFFFFFFFFFFF}, {8, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}},
        {{0, 1}, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{5, 0}, {1, 0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        Bytes out;
        write_magnitude(out, c.digits.data(), c.digits.size());
        EXPECT_EQ(out, c.bytes);
        // read_magnitude gives a view into the buffer: bytes points just past the length prefix,
        // and finish confirms nothing is left over.
        WireReader reader(out.data(), out.size());
        Result<Magnitude> read = read_magnitude(reader);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->size, c.bytes.size() - 4);
        EXPECT_EQ(read->bytes, out.data() + 4);
        EXPECT_TRUE(reader.finish());
    }
}

// A magnitude whose last (most significant) byte is zero is refused, including a zero written with
// one byte instead of length 0.
TEST(NatMagnitude, RefusesNonCanonicalOrShortInput) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0, 0, 0}, "a number's magnitude has a leading zero byte"},
        {{2, 0, 0, 0, 7, 0}, "a number's magnitude has a leading zero byte"},
        {{2, 0, 0, 0, 7}, "a length of 2 exceeds the remaining wire data"},
        {{2, 0}, "wire data ends after 2 bytes; 4 more expected"},
    };
    for (const Case& c : cases) {
        WireReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(read_magnitude(reader).error().message, c.message);
    }
}

// 0xFFFFFFFF is the largest length accepted, written as a little-endian u32; 2^32 ends the process
// with exit code 1 and the panic line on standard error.
TEST(WireWriter, LengthsBeyondTheU32RangeEndTheProcess) {
    Bytes out;
    write_length(out, 0xFFFFFFFF);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 255}));
    write_u32(out, 0x01020304);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 255, 4, 3, 2, 1}));
    EXPECT_EXIT(write_length(out, size_t{1} << 32), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: a value exceeds the wire format's 2\\^32 length limit\n$");
}

}  // namespace
}  // namespace vorpa::wire
