/*
 * Builds a deterministic CBOR byte string shaped like a Bridge IR program of about the requested
 * size. Random supplies a fixed pseudo-random sequence, Writer appends CBOR items to one string,
 * and Generator drives both to emit nested declarations, statements and expressions.
 * synthetic_program first generates the declarations until the target is reached, counting them.
 * Only then does it write the header, because CBOR's definite-length array needs its count before
 * its items.
 */
#include "bench/bir/synthetic_program.h"

#include <cstdint>
#include <string_view>

namespace vorpa::bench {
namespace {

// Deterministic choices, so every run reads the same program.
class Random {
  public:
    // Advances a 64-bit linear congruential state and reduces its top 31 bits modulo bound, so
    // bound must be nonzero; every caller here passes at least 1.
    std::uint32_t below(std::uint32_t bound) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

  private:
    // A fixed seed, so each call of synthetic_program with the same target yields the same bytes.
    std::uint64_t state_ = 42;
};

// Definite lengths, shortest heads; keys are written in the worker's order by the callers.
class Writer {
  public:
    std::string out;

    // Writes a CBOR head: the major type goes in the top three bits, and the value goes inline
    // below 24, or else after marker 24, 25 or 26 as one, two or four big-endian bytes. For
    // example, head(3, 300) gives 0x79 0x01 0x2c.
    void head(int major, std::uint64_t value) {
        const auto first = static_cast<char>(major << 5);
        if (value < 24) {
            out += static_cast<char>(first | value);
        } else if (value <= 0xff) {
            out += static_cast<char>(first | 24);
            out += static_cast<char>(value);
        } else if (value <= 0xffff) {
            out += static_cast<char>(first | 25);
            out += static_cast<char>(value >> 8);
            out += static_cast<char>(value);
        } else {
            out += static_cast<char>(first | 26);
            for (int shift = 24; shift >= 0; shift -= 8) {
                out += static_cast<char>(value >> shift);
            }
        }
    }
    void integer(std::uint64_t value) { head(0, value); }
    void text(std::string_view value) {
        head(3, value.size());
        out += value;
    }
    void array(std::size_t count) { head(4, count); }
    void map(std::size_t count) { head(5, count); }
    // 0xf5, 0xf4 and 0xf6 are CBOR's simple values true, false and null.
    void boolean(bool value) { out += value ? '\xf5' : '\xf4'; }
    void null() { out += '\xf6'; }
    void key(std::string_view name) { text(name); }
    // Emits a one-key map whose key is the variant's name and whose value is a map of fields. The
    // caller must then write exactly `fields` key–value pairs, since every map count here is
    // definite.
    void variant(std::string_view name, std::size_t fields) {
        map(1);
        text(name);
        map(fields);
    }
};

constexpr std::string_view kTypes[] = {"object", "tobject", "tagged", "uint8", "uint32", "usize"};
constexpr std::string_view kCallees[] = {
    "Lean.Syntax.getArg",
    "Array.push",
    "Nat.add",
    "String.append",
    "Lean.Elab.Term.elabTerm._redArg",
    "List.foldl._at.Bench.walk._spec_3",
};

class Generator {
  public:
    Writer w;
    Random random;
    // The next variable number to define. Lets and join parameters take it and post-increment it,
    // while expressions and terminators refer to numbers below it.
    std::uint32_t next_var = 1;

    void var_arg(std::uint32_t v) {
        w.map(1);
        w.text("var");
        w.integer(v);
    }

    void ctor_info(std::string_view name, std::uint32_t tag, std::uint32_t size) {
        w.map(5);
        w.key("tag");
        w.integer(tag);
        w.key("name");
        w.text(name);
        w.key("size");
        w.integer(size);
        w.key("ssize");
        w.integer(0);
        w.key("usize");
        w.integer(0);
    }

    void expr() {
        // v is the newest defined variable, or 1 before any. With next_var 5, v is 4, and a
        // function application draws each argument from 1 to 4.
        const std::uint32_t v = next_var > 1 ? next_var - 1 : 1;
        // A draw of 0 to 4 gives a function application two times in five; otherwise it gives a
        // projection, a box or a constructor.
        switch (random.below(5)) {
            case 0:
            case 1: {
                w.variant("fap", 2);
                w.key("args");
                const std::uint32_t count = 1 + random.below(3);
                w.array(count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    var_arg(1 + random.below(v));
                }
                w.key("function");
                w.text(kCallees[random.below(std::size(kCallees))]);
                break;
            }
            case 2:
                w.variant("proj", 2);
                w.key("var");
                w.integer(v);
                w.key("index");
                w.integer(random.below(4));
                break;
            case 3:
                w.variant("box", 2);
                w.key("ty");
                w.text("uint32");
                w.key("var");
                w.integer(v);
                break;
            default:
                w.variant("ctor", 2);
                w.key("args");
                w.array(2);
                var_arg(v);
                w.text("erased");
                w.key("info");
                ctor_info("Prod.mk", 0, 2);
                break;
        }
    }

    void stmt(int depth) {
        // At depth 0 the draw is 0 to 6, so join points, which nest a block one level down, appear
        // only while depth remains. Lets and inc/dec each take three of the outcomes.
        switch (random.below(depth > 0 ? 8 : 7)) {
            case 0:
            case 1:
            case 2:
                w.variant("let", 3);
                w.key("ty");
                w.text(kTypes[random.below(std::size(kTypes))]);
                w.key("var");
                w.integer(next_var++);
                w.key("expr");
                expr();
                break;
            case 3:
            case 4:
            case 5:
                w.variant(random.below(2) ? "inc" : "dec", 4);
                w.key("var");
                w.integer(1 + random.below(next_var));
                w.key("count");
                w.integer(1);
                w.key("checked");
                w.boolean(random.below(2));
                w.key("persistent");
                w.boolean(false);
                break;
            case 6:
                w.variant("set_tag", 2);
                w.key("tag");
                w.integer(random.below(3));
                w.key("var");
                w.integer(1 + random.below(next_var));
                break;
            default:
                // The join's body is written before its parameter is numbered, so the parameter
                // gets the number after every variable the body defined.
                w.variant("join", 3);
                w.key("id");
                w.integer(random.below(8));
                w.key("body");
                block(depth - 1);
                w.key("params");
                w.array(1);
                param(next_var++);
                break;
        }
    }

    void param(std::uint32_t v) {
        w.map(3);
        w.key("ty");
        // Only the first two types, object and tobject, are drawn for parameters.
        w.text(kTypes[random.below(2)]);
        w.key("var");
        w.integer(v);
        w.key("borrow");
        w.boolean(random.below(4) == 0);
    }

    // A block holds 2 to 9 statements. When depth is above 0, half of blocks end in a two-way case
    // whose alternatives are blocks one level shallower; the rest return the newest variable.
    // Since declaration starts at depth 3, cases and joins nest at most three deep.
    void block(int depth) {
        w.map(2);
        w.key("stmts");
        const std::uint32_t count = 2 + random.below(8);
        w.array(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            stmt(depth);
        }
        w.key("terminator");
        if (depth > 0 && random.below(2) == 0) {
            w.variant("case", 4);
            w.key("var");
            w.integer(1);
            w.key("alts");
            w.array(2);
            w.variant("ctor", 2);
            w.key("body");
            block(depth - 1);
            w.key("info");
            ctor_info("Lean.Syntax.node", 1, 3);
            w.variant("default", 1);
            w.key("body");
            block(depth - 1);
            w.key("var_ty");
            w.text("tobject");
            w.key("type_name");
            w.text("Lean.Syntax");
        } else {
            w.map(1);
            w.text("ret");
            w.map(1);
            w.key("arg");
            var_arg(next_var - 1);
        }
    }

    void declaration(std::uint32_t index) {
        next_var = 1;
        // Each thousand declarations share a module, matching the module list synthetic_program
        // writes; index 2500, for example, falls in Bench.Module2.
        const std::string module = "Bench.Module" + std::to_string(index / 1000);
        const std::string name = module + ".decl" + std::to_string(index) + "._redArg";
        w.map(6);
        w.key("body");
        w.variant("function", 1);
        w.key("block");
        // Parameters take variables 1 to params, so the body's first let is numbered params + 1.
        const std::uint32_t params = 1 + random.below(4);
        next_var = params + 1;
        block(3);
        w.key("name");
        w.text(name);
        w.key("module");
        w.text(module);
        w.key("origin");
        w.text(module + ".decl" + std::to_string(index));
        w.key("params");
        w.array(params);
        for (std::uint32_t i = 1; i <= params; ++i) {
            param(i);
        }
        w.key("result");
        w.text("tobject");
    }
};

}  // namespace

std::string synthetic_program(std::size_t target_bytes) {
    // Declarations are written first, then counted into the program's header.
    Generator declarations;
    std::uint32_t count = 0;
    // Generation stops once a declaration brings the bytes to target_bytes, so the result
    // overshoots by at most one declaration plus the header.
    while (declarations.w.out.size() < target_bytes) {
        declarations.declaration(count++);
    }
    Writer program;
    program.map(3);
    program.key("modules");
    // Rounds up: 2,500 declarations need three modules, numbered 0 to 2.
    const std::uint32_t modules = (count + 999) / 1000;
    program.array(modules);
    for (std::uint32_t m = 0; m < modules; ++m) {
        program.map(3);
        program.key("name");
        program.text("Bench.Module" + std::to_string(m));
        program.key("imports");
        program.array(1);
        program.text("Init.Prelude");
        program.key("initializers");
        program.array(0);
    }
    program.key("bir_version");
    program.integer(3);
    program.key("declarations");
    program.array(count);
    // The declarations' bytes follow the array head directly, as that array's items.
    program.out += declarations.w.out;
    return std::move(program.out);
}

}  // namespace vorpa::bench
