// The tables that type_table_fixtures.py writes with its own encoder, built here with the
// C++ model: both encoders must agree byte for byte, and the reader must accept the bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/wire/loaded_types.h"
#include "runtime/wire/type_table.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/wire/wire_builder.h"
#include "vorpa.h"

namespace vorpa::wire {
namespace {

using test::simple;

// An object field stored in pointer slot `slot` of the constructor.
Field obj(const std::string& name, uint32_t slot, Type type) {
    return {name, FieldKind::object(slot), std::move(type)};
}

// A USize field in word slot `slot`. In these fixtures the word slots are numbered after the
// object slots: Sized has one object field at slot 0 and its word at slot 1, while Range has no
// object fields and its words at 0 and 1.
Field word(const std::string& name, uint32_t slot, Type type) {
    return {name, FieldKind::usize(slot), std::move(type)};
}

// A scalar field at byte `offset` of the constructor's scalar area. In Flags, a UInt32 at 0 takes
// 4 bytes, a UInt16 at 4 takes 2 and a UInt8 at 6 takes 1, which gives the ssize of 7 passed to
// its ctor.
Field scalar(const std::string& name, uint32_t offset, Repr repr, Type type) {
    return {name, FieldKind::scalar(offset, repr), std::move(type)};
}

// `size`, `usize` and `ssize` are the counts of object slots and word slots and the bytes of
// scalar data. `fields` defaults to empty for constructors without fields, such as Color.red.
Ctor ctor(const std::string& name, uint32_t tag, uint32_t size, uint32_t usize, uint32_t ssize,
          std::vector<Field> fields = {}) {
    return {name, tag, size, usize, ssize, std::move(fields)};
}

// Builds a non-opaque declaration. The defaults give no type parameters, an Object representation
// and no trivial field. The enumeration fixture overrides `repr` with UInt8.
TypeDecl decl(const std::string& name, std::vector<Ctor> ctors, uint32_t params = 0,
              Repr repr = Repr::Object, std::optional<TrivialField> trivial = std::nullopt) {
    TypeDecl decl;
    decl.name = name;
    decl.params = params;
    decl.repr = repr;
    decl.trivial = trivial;
    decl.ctors = std::move(ctors);
    return decl;
}

// Only the name and the opaque flag are set. Every other member keeps the value a
// default-constructed TypeDecl has.
TypeDecl opaque(const std::string& name) {
    TypeDecl decl;
    decl.name = name;
    decl.opaque = true;
    return decl;
}

// A declaration's position in `types` is the index that Type::inductive refers to. In "opaque",
// Conn.socket names Socket at 0. In "mutual", Even refers to 1 (Odd) and Odd refers back to 0.
TypeTable table(std::vector<TypeDecl> types) {
    TypeTable table;
    table.types = std::move(types);
    return table;
}

// Each key must equal the stem of the file that the Python script writes for the same table,
// because the test pairs them by that name.
std::map<std::string, TypeTable> fixtures() {
    using T = TypeTag;
    // All 21 simple tags, used together only by the "every_simple_type" fixture.
    const std::vector<T> every_simple = {
        T::Nat,     T::Int,  T::Bool,   T::UInt8, T::UInt16,    T::UInt32,     T::UInt64,
        T::USize,   T::Int8, T::Int16,  T::Int32, T::Int64,     T::ISize,      T::Float,
        T::Float32, T::Char, T::String, T::Unit,  T::ByteArray, T::FloatArray, T::Opaque};
    // Field i is named "f" followed by i, sits in object slot i and has tag i, so names run from
    // f0 to f20. All.mk's slot count is taken from the list's size, which keeps the two in step.
    std::vector<Field> all_fields;
    for (uint32_t i = 0; i < every_simple.size(); ++i)
        all_fields.push_back(
            obj(std::string("f").append(std::to_string(i)), i, simple(every_simple[i])));
    // These 20 entries must match the count asserted in the test. Adding one also needs the script
    // to write a file of the same name. "largest_layout" uses 255 object slots with its only field
    // in the last one, slot 254.
    return {
        {"empty", table({})},
        {"enumeration", table({decl("Color",
                                    {ctor("Color.red", 0, 0, 0, 0), ctor("Color.green", 1, 0, 0, 0),
                                     ctor("Color.blue", 2, 0, 0, 0)},
                                    0, Repr::UInt8)})},
        {"object_fields",
         table(
             {decl("Point", {ctor("Point.mk", 0, 2, 0, 0,
                                  {obj("x", 0, simple(T::Nat)), obj("y", 1, simple(T::Int))})})})},
        {"float_scalars",
         table({decl("Vec", {ctor("Vec.mk", 0, 0, 0, 12,
                                  {scalar("x", 0, Repr::Float, simple(T::Float)),
                                   scalar("y", 8, Repr::Float32, simple(T::Float32))})})})},
        {"small_scalars",
         table({decl("Flags", {ctor("Flags.mk", 0, 1, 0, 7,
                                    {obj("name", 0, simple(T::String)),
                                     scalar("wide", 0, Repr::UInt32, simple(T::UInt32)),
                                     scalar("half", 4, Repr::UInt16, simple(T::UInt16)),
                                     scalar("byte", 6, Repr::UInt8, simple(T::UInt8))})})})},
        {"word_and_uint64",
         table({decl("Sized", {ctor("Sized.mk", 0, 1, 1, 8,
                                    {obj("items", 0, Type::array(simple(T::Nat))),
                                     word("count", 1, simple(T::USize)),
                                     scalar("total", 0, Repr::UInt64, simple(T::UInt64))})})})},
        {"words_only", table({decl("Range", {ctor("Range.mk", 0, 0, 2, 0,
                                                  {word("start", 0, simple(T::USize)),
                                                   word("stop", 1, simple(T::ISize))})})})},
        {"opaque",
         table({opaque("Socket"), decl("Conn", {ctor("Conn.mk", 0, 2, 0, 0,
                                                     {obj("socket", 0, Type::inductive(0, {})),
                                                      obj("peer", 1, simple(T::Opaque))})})})},
        {"trivial",
         table({decl("Name", {ctor("Name.mk", 0, 1, 0, 0, {obj("text", 0, simple(T::String))})}, 0,
                     Repr::Object, TrivialField{0, 0})})},
        {"parameterised",
         table({decl("Pair",
                     {ctor("Pair.mk", 0, 2, 0, 0,
                           {obj("fst", 0, Type::param(0)), obj("snd", 1, Type::param(1))})},
                     2)})},
        {"recursive_tree",
         table({decl("Tree",
                     {ctor("Tree.leaf", 0, 0, 0, 0),
                      ctor("Tree.node", 1, 3, 0, 0,
                           {obj("left", 0, Type::inductive(0, {Type::param(0)})),
                            obj("value", 1, Type::param(0)),
                            obj("right", 2, Type::inductive(0, {Type::param(0)}))})},
                     1)})},
        {"containers",
         table({decl("Bag", {ctor("Bag.mk", 0, 4, 0, 0,
                                  {obj("maybe", 0, Type::option(simple(T::Char))),
                                   obj("items", 1, Type::list(simple(T::String))),
                                   obj("bytes", 2, simple(T::ByteArray)),
                                   obj("floats", 3, Type::array(simple(T::FloatArray)))})})})},
        {"pairs_and_errors",
         table({decl(
             "Outcome",
             {ctor("Outcome.mk", 0, 2, 0, 0,
                   {obj("pair", 0, Type::prod(simple(T::Int8), simple(T::Int16))),
                    obj("result", 1, Type::except(simple(T::String), simple(T::Int64)))})})})},
        {"functions",
         table({decl("Callbacks", {ctor("Callbacks.mk", 0, 1, 0, 0,
                                        {obj("on_event", 0,
                                             Type::function({simple(T::Nat), simple(T::String)},
                                                            simple(T::Bool)))})})})},
        {"every_simple_type", table({decl("All", {ctor("All.mk", 0, uint32_t(every_simple.size()),
                                                       0, 0, all_fields)})})},
        {"unicode_names", table({decl("Größe.Maß", {ctor("Größe.Maß.mk", 0, 1, 0, 0,
                                                         {obj("länge", 0, simple(T::Int32))})})})},
        {"mutual",
         table(
             {decl("Even", {ctor("Even.zero", 0, 0, 0, 0),
                            ctor("Even.succ", 1, 1, 0, 0, {obj("n", 0, Type::inductive(1, {}))})}),
              decl("Odd", {ctor("Odd.succ", 0, 1, 0, 0, {obj("n", 0, Type::inductive(0, {}))})})})},
        {"trivial_generic",
         table({decl("Box", {ctor("Box.mk", 0, 1, 0, 0, {obj("val", 0, Type::param(0))})}, 1,
                     Repr::Object, TrivialField{0, 0}),
                decl("User", {ctor("User.mk", 0, 1, 0, 0,
                                   {obj("id", 0, Type::inductive(0, {simple(T::Nat)}))})})})},
        {"largest_layout", table({decl("Wide", {ctor("Wide.mk", 243, 255, 0, 0,
                                                     {obj("last", 254, simple(T::Unit))})})})},
        {"nested_arguments",
         table({decl("Map",
                     {ctor("Map.mk", 0, 1, 0, 0,
                           {obj("entries", 0,
                                Type::list(Type::prod(Type::param(0), Type::param(1))))})},
                     2),
                decl("Ops",
                     {ctor("Ops.read", 0, 1, 0, 0, {obj("path", 0, simple(T::String))}),
                      ctor("Ops.write", 1, 2, 0, 0,
                           {obj("path", 0, simple(T::String)),
                            obj("data", 1,
                                Type::inductive(0, {simple(T::String), simple(T::Bool)}))})})})},
    };
}

// Opens in binary mode so the bytes arrive unchanged. A file that cannot be opened yields an empty
// Bytes, which then fails the comparison instead of throwing.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Python writes one file per fixture. For each fixture the test checks that the C++ encoding is
// the same, that decoding gives back the model, and that the runtime loader gives an equal table.
TEST(TypeTableFixtures, BothEncodersAgreeAndTheReaderAcceptsThem) {
    vorpa::test::TempDirectory directory;
    // The script takes the output directory as its only argument. VORPA_TYPE_TABLE_FIXTURES_SCRIPT
    // is supplied by the build.
    const vorpa::test::ProgramRun run = vorpa::test::run_program(
        "python3", {VORPA_TYPE_TABLE_FIXTURES_SCRIPT, directory.path().string()});
    // A failing script stops the test here and prints its stderr, so the later asserts do not
    // report a misleading count.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, TypeTable> expected = fixtures();
    std::map<std::string, Bytes> written;
    // Files are keyed by their name without extension, which matches the keys of fixtures().
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        written[entry.path().stem().string()] = read_file(entry.path());
    // The first assert pins the number the script writes. The second catches the C++ list growing
    // or shrinking apart from it.
    ASSERT_EQ(written.size(), 20u);
    ASSERT_EQ(written.size(), expected.size());
    for (const auto& [name, table] : expected) {
        // The map lookup on the next line would silently insert an empty entry, so presence is
        // asserted first.
        ASSERT_EQ(written.count(name), 1u) << name;
        const Bytes& bytes = written[name];
        // Byte-for-byte agreement between the two encoders.
        EXPECT_EQ(table.encode(), bytes) << name;
        // Decoding the script's bytes must succeed and give a table equal to the model built in
        // C++.
        Result<TypeTable> decoded = TypeTable::decode(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, table) << name;
        // The runtime's loader hands back the same table, which lives on, as in a program.
        static auto* kept = new std::vector<const vorpa_types*>();
        // The `kept` vector is allocated once and never freed, so every loaded table outlives the
        // test, as a program's table does.
        const vorpa_types* loaded = vorpa_types_load(bytes.data(), bytes.size());
        ASSERT_NE(loaded, nullptr);
        kept->push_back(loaded);
        // The loader's table is compared against the model, not against `decoded`, so a difference
        // from either path shows up.
        EXPECT_EQ(loaded->table, table) << name;
    }
}

}  // namespace
}  // namespace vorpa::wire
