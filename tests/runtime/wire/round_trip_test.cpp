// Random expressions, result descriptions, signatures and tables: encoding, decoding and
// encoding again gives the same bytes and an equal value.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/wire/codec_support.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {
namespace {

// Every round-trip test runs this many random values from its own fixed seed, so a failing round
// comes back on every run.
constexpr int kRounds = 10000;

class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}

    // Draws uniformly from 0 to bound - 1. bound must be at least 1, because at 0 the expression
    // bound - 1 wraps to the largest uint32_t. Every caller here passes at least 1, and the draws
    // from sizes are guarded by checks that the size is above zero.
    uint32_t below(uint32_t bound) {
        return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine_);
    }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // One time in five the value is at the top of the u32 range (0xFFFFFFFF, 0xFFFFFFFE or
    // 0xFFFFFFFD); otherwise it is under 1000. Encodings therefore meet both ends of the range.
    uint32_t any_u32() { return chance(20) ? 0xFFFFFFFF - below(3) : below(1000); }

    // Any expression of the byte form, indices and arities unchecked.
    Type type(int depth) {
        // At depth 0 only leaf tags are drawn, which bounds the nesting; above that any tag up to
        // kLastTypeTag can come. The default case builds every tag that has no parts.
        const uint32_t tag = depth <= 0 ? leaf_tag() : below(kLastTypeTag + 1);
        switch (static_cast<TypeTag>(tag)) {
            case TypeTag::Option:
                return Type::option(type(depth - 1));
            case TypeTag::List:
                return Type::list(type(depth - 1));
            case TypeTag::Array:
                return Type::array(type(depth - 1));
            case TypeTag::Prod:
                return Type::prod(type(depth - 1), type(depth - 1));
            case TypeTag::Except:
                return Type::except(type(depth - 1), type(depth - 1));
            case TypeTag::Function:
                // types(depth - 1, 4) can give a function with no parameters. The byte form takes
                // it in these round trips, while closed_type repairs it for tables.
                return Type::function(types(depth - 1, 4), type(depth - 1));
            case TypeTag::Param:
                return Type::param(any_u32());
            case TypeTag::Inductive:
                return Type::inductive(any_u32(), types(depth - 1, 3));
            default:
                return Type::simple(static_cast<TypeTag>(tag));
        }
    }

    // The length is drawn first, from 0 to most inclusive, and then that many expressions are
    // built at the same depth.
    std::vector<Type> types(int depth, uint32_t most) {
        std::vector<Type> list;
        for (uint32_t i = below(most + 1); i > 0; --i)
            list.push_back(type(depth));
        return list;
    }

    Returns returns() {
        switch (below(4)) {
            case 0:
                return Returns::plain(type(4));
            case 1:
                return Returns::io(type(4));
            case 2:
                return Returns::eio(type(3), type(3));
            default:
                return Returns::async(any_u32(), types(3, 4), type(3));
        }
    }

    // The signature's count and types are left unrepaired, so they can be out of scope. Only
    // encoding and decoding are tested here.
    HostSignature signature() { return {any_u32(), types(3, 5), returns()}; }

    // A valid table: layouts that hold their fields, field types that name declarations with
    // their arity and parameters in scope, trivial structures that do not loop.
    TypeTable table() {
        TypeTable table;
        // There are zero to five declarations. Opaqueness and arity are drawn for all of them
        // before any constructor is built, so a field type can name any declaration, including a
        // later one, with the correct arity.
        const uint32_t count = below(6);
        std::vector<bool> opaque(count);
        std::vector<uint32_t> params(count);
        for (uint32_t d = 0; d < count; ++d) {
            opaque[d] = chance(15);
            params[d] = opaque[d] ? 0 : below(3);
        }
        for (uint32_t d = 0; d < count; ++d) {
            TypeDecl decl;
            // One name in five gets a non-ASCII suffix, so multi-byte UTF-8 names pass through the
            // string writer and reader.
            decl.name = "Decl" + std::to_string(d) + (chance(20) ? ".ünïcödé" : "");
            if (opaque[d]) {
                decl.opaque = true;
                table.types.push_back(decl);
                continue;
            }
            decl.params = params[d];
            decl.repr = static_cast<Repr>(below(kLastReprCode + 1));
            const uint32_t ctors = 1 + below(3);
            for (uint32_t c = 0; c < ctors; ++c)
                decl.ctors.push_back(
                    ctor(decl.name + ".c" + std::to_string(c), decl.params, params));
            // A trivial field is set only on a declaration with exactly one constructor that has
            // at least one field, which validate requires. TrivialField{0, i} names constructor 0
            // and one of its fields.
            if (ctors == 1 && !decl.ctors[0].fields.empty() && chance(30)) {
                decl.trivial = TrivialField{0, below(uint32_t(decl.ctors[0].fields.size()))};
            }
            table.types.push_back(decl);
        }
        // Trivial structures that happen to loop lose their trivial representation.
        if (!table.validate()) {
            for (TypeDecl& decl : table.types)
                decl.trivial.reset();
        }
        return table;
    }

  private:
    // Picks 0 to 19 are used as tags unchanged, pick 20 becomes tag 28 and pick 21 becomes tag 26.
    // Each of those last two therefore comes one time in 22.
    uint32_t leaf_tag() {
        const uint32_t pick = below(22);
        return pick < 20 ? pick : pick == 20 ? 28 : 26;
    }

    Ctor ctor(const std::string& name, uint32_t in_scope, const std::vector<uint32_t>& params) {
        Ctor ctor;
        ctor.name = name;
        // Tags run from 0 to 243 and object sizes from 0 to 3, both inside the layout limits that
        // validate enforces (tag 244 is refused).
        ctor.tag = below(244);
        ctor.size = below(4);
        ctor.usize = below(3);
        ctor.ssize = below(17);
        // Fields are numbered down from the drawn count (f3, f2, f1). A scalar that cannot fit in
        // ssize is skipped with continue, so a constructor can end up with fewer fields than were
        // drawn.
        for (uint32_t f = below(5); f > 0; --f) {
            Field field;
            field.name = std::string("f").append(std::to_string(f));
            const uint32_t kind = below(3);
            if (kind == 0 && ctor.size > 0) {
                field.kind = FieldKind::object(below(ctor.size));
            } else if (kind == 1 && ctor.usize > 0) {
                // Word slots are numbered after the object slots, so a usize field's slot is size
                // plus an index below usize.
                field.kind = FieldKind::usize(ctor.size + below(ctor.usize));
            } else {
                const Repr repr = static_cast<Repr>(below(6));
                const uint32_t width = static_cast<uint32_t>(scalar_width(repr));
                if (width > ctor.ssize) continue;
                // The offset is drawn so that offset + width is at most ssize: for width 4 and
                // ssize 8, the offset is 0 to 4.
                field.kind = FieldKind::scalar(below(ctor.ssize - width + 1), repr);
            }
            field.ty = closed_type(3, in_scope, params);
            ctor.fields.push_back(field);
        }
        return ctor;
    }

    // An expression that a table with these declaration arities accepts.
    Type closed_type(int depth, uint32_t in_scope, const std::vector<uint32_t>& params) {
        Type candidate = type(depth);
        repair(candidate, in_scope, params);
        return candidate;
    }

    // Rewrites the expression in place. A Param becomes an index below in_scope, or Nat when there
    // are no parameters in scope. An Inductive is made to name an existing declaration, and its
    // arguments are padded with Bool or cut to that declaration's arity. A Function with no
    // parameters gets a Char parameter. The parts are repaired after their parent, so the padding
    // and the added Char are repaired too.
    void repair(Type& type, uint32_t in_scope, const std::vector<uint32_t>& params) {
        if (type.tag == TypeTag::Param) {
            if (in_scope == 0)
                type = Type::simple(TypeTag::Nat);
            else
                type.index %= in_scope;
            return;
        }
        if (type.tag == TypeTag::Inductive) {
            if (params.empty()) {
                type = Type::simple(TypeTag::Unit);
                return;
            }
            type.index %= params.size();
            type.parts.resize(params[type.index], Type::simple(TypeTag::Bool));
        }
        if (type.tag == TypeTag::Function && type.arity() == 0) {
            type.parts.insert(type.parts.begin(), Type::simple(TypeTag::Char));
        }
        for (Type& part : type.parts)
            repair(part, in_scope, params);
    }

    std::mt19937 engine_;
};

// Encoding, decoding and encoding again must give an equal value and the same bytes. This shows
// the decoder loses nothing and re-encoding a decoded value is byte-exact.
TEST(WireRoundTrip, TypeExpressions) {
    Random random(20);
    for (int round = 0; round < kRounds; ++round) {
        const Type type = random.type(5);
        Bytes bytes;
        type.encode(bytes);
        Result<Type> decoded = parse_type_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(*decoded, type);
        Bytes again;
        decoded->encode(again);
        ASSERT_EQ(again, bytes);
    }
}

TEST(WireRoundTrip, ResultDescriptions) {
    Random random(21);
    for (int round = 0; round < kRounds; ++round) {
        const Returns returns = random.returns();
        Bytes bytes;
        returns.encode(bytes);
        Result<Returns> decoded = parse_returns_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(*decoded, returns);
        Bytes again;
        decoded->encode(again);
        ASSERT_EQ(again, bytes);
    }
}

TEST(WireRoundTrip, HostSignatures) {
    Random random(22);
    for (int round = 0; round < kRounds; ++round) {
        const HostSignature signature = random.signature();
        const Bytes bytes = encode_host_signature(signature);
        Result<HostSignature> decoded = HostSignature::decode(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(*decoded, signature);
        ASSERT_EQ(encode_host_signature(*decoded), bytes);
    }
}

TEST(WireRoundTrip, TypeTables) {
    Random random(23);
    for (int round = 0; round < kRounds; ++round) {
        // Only tables are generated valid; the expressions, result descriptions and signatures
        // above carry unchecked indices and arities.
        const TypeTable table = random.table();
        const Bytes bytes = table.encode();
        Result<TypeTable> decoded = TypeTable::decode(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(*decoded, table);
        ASSERT_EQ(decoded->encode(), bytes);
    }
}

}  // namespace
}  // namespace vorpa::wire
