/*
 * Tests how single declarations of a one-module program become Rust text, and the exact error each
 * malformed declaration produces. `Fixture` collects declarations and initializer names, then
 * `compile` sorts them by name, builds the program context and writes one declaration, so `add`
 * and the `initializers` map must be filled before `compile` is called. The free helpers build
 * parameters, statements, literals and returns tersely. The tests cover rejected shapes, the forms
 * a declaration can take (initialized cell or object, lazy constant, plain function), boxed
 * calling with seventeen parameters, self tail calls turned into loops, and literal and case
 * lowering.
 */
#include "codegen/rust/module_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "codegen/rust/body_code.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::codegen::rust {
namespace {

using bir::IrType;

// A program of one module "M" under construction, compiled one declaration at a time.
struct Fixture {
    // The program under construction; `add` appends to it and `compile` reorders it in place.
    bir::Program program;
    ExternResolution externs;
    // Declaration name to initializer name, copied into the context on each `compile` after the
    // context is built.
    std::map<std::string, std::string> initializers;

    // Builds a function whose body is the given statements ended by the terminator, and returns
    // the declaration just appended.
    bir::Declaration& add(std::string name, bir::List<bir::Param> params, IrType result,
                          bir::List<bir::Stmt> stmts, bir::Terminator terminator) {
        program.declarations.push_back(bir::test::function(
            std::move(name), std::move(params), result, {std::move(stmts), std::move(terminator)}));
        return program.declarations.back();
    }

    // The text of the declaration named `name`, or its error in the developers' form.
    std::string compile(std::string_view name) {
        // Sorting by name on every call keeps the program in name order whatever order `add` was
        // called in, including declarations added after an earlier `compile`.
        std::sort(program.declarations.begin(), program.declarations.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        // The context is rebuilt from scratch on each call, so declarations and initializers added
        // since the last call are taken into account.
        RustProgramContext context = rust_program_context(program, externs, {});
        // An entry here replaces any initializer the context already held for that declaration.
        for (const auto& [decl, init] : initializers)
            context.initializers[decl] = init;
        SourceWriter writer;
        // The named declaration must exist; the result of the lookup is dereferenced without a
        // check.
        const auto written = compile_rust_declaration(context, writer, *program.declaration(name));
        // Returning the debug text on failure lets the tests compare successes and errors as plain
        // strings.
        return written ? writer.out : written.error().debug();
    }
};

// Parameters built here never borrow.
bir::Param param(std::uint32_t var, IrType ty) {
    return {var, ty, false};
}
bir::Terminator ret(std::uint32_t var) {
    return {bir::Terminator::Ret{bir::Arg{bir::Arg::Var{var}}}};
}
bir::Stmt let(std::uint32_t var, IrType ty, bir::Expr expr) {
    return {bir::Stmt::Let{var, ty, std::move(expr)}};
}
// The number stays as text, so values past any machine width, such as 4294967296 below, can be
// written.
bir::Expr num(std::string text) {
    return {bir::Expr::Lit{{bir::Literal::Num{std::move(text)}}}};
}
bir::Arg var(std::uint32_t v) {
    return {bir::Arg::Var{v}};
}
// Gives parameters x_1 to x_17, one more than the 16 the closure error mentions; with the default
// `void_at` of 0 none is void, since numbering starts at 1.
bir::List<bir::Param> many_params(IrType type, std::uint32_t void_at = 0) {
    bir::List<bir::Param> many;
    for (std::uint32_t i = 1; i <= 17; ++i)
        many.push_back(param(i, i == void_at ? IrType::Void : type));
    return many;
}

// Each row pairs the expected error text with a builder that adds the declarations producing it.
TEST(RustModuleCode, EveryErrorOfADeclaration) {
    const auto o = IrType::Object;
    const std::vector<std::pair<std::string, std::function<void(Fixture&)>>> rows = {
        {R"(Adapter { declaration: "f", message: "decrement by more than one" })",
         [&](Fixture& f) {
             // The decrement statement is given an amount of 2, which is rejected as more than
             // one.
             f.add("f", {param(1, o)}, o, {{bir::Stmt::Dec{1, 2, true, true}}}, ret(1));
         }},
        {R"(Adapter { declaration: "f", message: "box of non-scalar type obj" })",
         [&](Fixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Box{o, 1}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "unbox into non-scalar type tobj" })",
         [&](Fixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, IrType::TObject, {bir::Expr::Unbox{1}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "numeric literal of floating-point type" })",
         [&](Fixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, IrType::Float, num("1"))}, ret(1));
         }},
        {R"(Adapter { declaration: "f", message: "closure over g, which has more than 16 parameters but is not a boxed variant" })",
         [&](Fixture& f) {
             // g has 17 parameters from `many_params`, so a partial application of it needs a
             // boxed variant, which the program lacks.
             f.add("g", many_params(o), o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Pap{"g", {var(1)}}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "closure over g, whose parameters are not all boxed" })",
         [&](Fixture& f) {
             // g has no boxed variant and its only parameter is void, so closing over it is
             // rejected.
             f.add("g", {param(1, IrType::Void)}, o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Pap{"g", {}}})}, ret(2));
         }},
        {R"(Internal("scalar field access at type usize"))",
         [&](Fixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, IrType::USize, {bir::Expr::Sproj{1, 0, 1}})},
                   ret(1));
         }},
        {R"(Internal("scalar field access at type obj"))",
         [&](Fixture& f) {
             f.add("f", {param(1, o)}, o, {{bir::Stmt::Sset{1, 0, 0, 1, o}}}, ret(1));
         }},
        {R"(Internal("reference to unknown declaration \"g\\\"\""))",
         [&](Fixture& f) {
             // The quote in the name shows up escaped twice in the expected text: once in the
             // message and once in the debug form around it.
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Fap{"g\"", {}}})}, ret(2));
         }},
        {R"(Internal("g applied to 2 arguments"))",
         [&](Fixture& f) {
             // g takes one parameter but is applied to x_1 twice.
             f.add("g", {param(1, o)}, o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Fap{"g", {var(1), var(1)}}})},
                   ret(2));
         }},
        {R"(Internal("jump to block_3 outside its scope in f"))",
         [&](Fixture& f) { f.add("f", {param(1, o)}, o, {}, {bir::Terminator::Jmp{3, {}}}); }},
        {R"(Internal("case on unknown variable x_9 in f"))",
         [&](Fixture& f) {
             // The case scrutinizes x_9, which is neither a parameter nor bound by any statement.
             f.add("f", {param(1, o)}, o, {},
                   {bir::Terminator::Case{std::string("T"), 9, o, {{bir::Alt::Default{{{}, ret(1)}}}}}});
         }},
        {R"(Adapter { declaration: "f", message: "`[init f._init]` declaration has parameters" })",
         [&](Fixture& f) {
             // f has a parameter, so giving it an initializer is rejected.
             f.add("f", {param(1, o)}, o, {}, ret(1));
             f.initializers["f"] = "f._init";
         }},
        {R"(Adapter { declaration: "f._boxed", message: "boxed declaration with `void` parameters" })",
         [&](Fixture& f) { f.add("f._boxed", many_params(o, 5), o, {}, ret(1)); }},
    };
    // A fresh fixture for each row keeps declarations from one row out of the next.
    for (const auto& [expected, build] : rows) {
        Fixture fixture;
        build(fixture);
        // The boxed row names its only declaration f._boxed, so it is compiled under that name;
        // every other row compiles f.
        const bool boxed = fixture.program.declarations.back().name == "f._boxed";
        EXPECT_EQ(fixture.compile(boxed ? "f._boxed" : "f"), expected);
    }
}

TEST(RustModuleCode, ShapesOfDeclarations) {
    Fixture f;
    const auto o = IrType::Object;
    // With an initializer, a scalar result becomes an `InitCell<u8>` static read through `get`,
    // while the object result below becomes an `InitObj` read through `get_obj`.
    f.add("cell", {}, IrType::UInt8, {}, ret(1));
    f.initializers["cell"] = "cell._init";
    f.add("obj", {}, o, {}, ret(1));
    f.initializers["obj"] = "obj._init";
    // A declaration without parameters and without an initializer becomes a lazy constant: an init
    // function `l_k__init` run once through `C_l_k.get`.
    f.add("k", {}, IrType::Erased, {let(1, o, num("5"))}, ret(1));
    // The only parameter is void, so the emitted function takes no parameters.
    f.add("v", {param(1, IrType::Void)}, IrType::UInt8, {let(2, IrType::UInt8, num("1"))}, ret(2));
    EXPECT_EQ(f.compile("cell"),
              "// Lean: cell\n"
              "pub(crate) static I_l_cell: rt::InitCell<u8> = rt::InitCell::new(\"cell\");\n"
              "#[inline]\npub(crate) unsafe fn l_cell() -> u8 {\n    I_l_cell.get()\n}\n\n");
    EXPECT_EQ(f.compile("obj"),
              "// Lean: obj\n"
              "pub(crate) static I_l_obj: rt::InitObj = rt::InitObj::new(\"obj\");\n"
              "#[inline]\npub(crate) unsafe fn l_obj() -> Obj {\n    I_l_obj.get_obj()\n}\n\n");
    EXPECT_EQ(f.compile("k"),
              "// Lean: k\nstatic C_l_k: rt::LazyObj = rt::LazyObj::new();\n"
              "unsafe fn l_k__init() -> Obj {\n    let x_1: Obj = rt::nat::lean_usize_to_nat(5);\n"
              "    return x_1;\n}\n#[inline]\npub(crate) unsafe fn l_k() -> Obj {\n"
              "    C_l_k.get(l_k__init)\n}\n\n");
    EXPECT_EQ(f.compile("v"),
              "// Lean: v\npub(crate) unsafe extern \"C\" fn l_v() -> u8 {\n"
              "    let x_2: u8 = 1u8;\n    return x_2;\n}\n\n");
}

// Checks that 17 parameters switch a boxed declaration to a single pointer argument, while 16 keep
// positional parameters.
TEST(RustModuleCode, BoxedFormFromSeventeenParameters) {
    Fixture f;
    const auto o = IrType::Object;
    // The dot in the name becomes `_d`, giving `l_g_d__boxed`; its seventeen parameters are read
    // from `args` at offsets 0 to 16.
    f.add("g._boxed", many_params(o), o, {}, ret(17));
    bir::List<bir::Param> sixteen = many_params(o);
    // Dropping x_17 leaves sixteen parameters, which stay positional.
    sixteen.pop_back();
    f.add("h._boxed", sixteen, o, {}, ret(16));
    const std::string g = f.compile("g._boxed");
    EXPECT_NE(
        g.find("fn l_g_d__boxed(args: *mut Obj) -> Obj {\n    let x_1: Obj = *args.add(0);\n"),
        std::string::npos)
        << g;
    EXPECT_NE(g.find("    let x_17: Obj = *args.add(16);\n"), std::string::npos) << g;
    EXPECT_NE(f.compile("h._boxed").find("fn l_h_d__boxed(x_1: Obj, x_2: Obj,"), std::string::npos);
}

TEST(RustModuleCode, SelfTailCallsLoopWithMutableParameters) {
    Fixture f;
    const auto o = IrType::Object;
    // The call passes (x_3, x_2, x_1), swapping x_1 and x_3; x_2 is void and is neither a
    // parameter of the Rust function nor reassigned.
    f.add("loop", {param(1, o), param(2, IrType::Void), param(3, IrType::UInt64)}, o,
          {let(4, o, {bir::Expr::Fap{"loop", {var(3), var(2), var(1)}}})}, ret(4));
    // New values go through temporaries t_0 and t_1 first, so x_1 is not overwritten before its
    // old value is assigned to x_3.
    EXPECT_EQ(f.compile("loop"),
              "// Lean: loop\n"
              "pub(crate) unsafe extern \"C\" fn l_loop(mut x_1: Obj, mut x_3: u64) -> Obj {\n"
              "    'tail: loop {\n"
              "        let t_0: Obj = x_3;\n"
              "        let t_1: u64 = x_1;\n"
              "        x_1 = t_0;\n"
              "        x_3 = t_1;\n"
              "        continue 'tail;\n"
              "    }\n"
              "}\n\n");
    // A self call that is not returned is an ordinary call, and no loop.
    f.add("again", {param(1, o)}, o, {let(2, o, {bir::Expr::Fap{"again", {var(1)}}})}, ret(1));
    // The self call's result x_2 is not what is returned, so it stays a recursive call.
    EXPECT_EQ(f.compile("again"),
              "// Lean: again\npub(crate) unsafe extern \"C\" fn l_again(x_1: Obj) -> Obj {\n"
              "    let x_2: Obj = l_again(x_1);\n    return x_1;\n}\n\n");
}

TEST(RustModuleCode, LiteralsAndCases) {
    Fixture f;
    const auto o = IrType::Object;
    bir::List<bir::Alt> alts;
    // Constructors with tags 0, 1 and 2; the last alternative is emitted as the `_` arm rather
    // than as `2`.
    alts.push_back({bir::Alt::Ctor{{"T.a", 0, 0, 0, 0}, {{}, ret(2)}}});
    alts.push_back({bir::Alt::Ctor{{"T.b", 1, 0, 0, 0}, {{}, ret(3)}}});
    alts.push_back({bir::Alt::Ctor{{"T.c", 2, 0, 0, 0}, {{}, ret(4)}}});
    // 4294967295 fits in 32 bits and is converted from an integer, while 4294967296 does not and
    // is parsed from a string.
    f.add("lits", {param(1, o)}, o,
          {let(2, o, num("4294967295")), let(3, o, num("4294967296")),
           let(4, o, {bir::Expr::Lit{{bir::Literal::Str{"é\"x"}}}})},
          {bir::Terminator::Case{std::string("T"), 1, o, std::move(alts)}});
    // "é\"x" is four UTF-8 bytes (é is c3 a9), but the length passed is 3, the count of
    // characters.
    EXPECT_EQ(f.compile("lits"),
              "// Lean: lits\npub(crate) unsafe extern \"C\" fn l_lits(x_1: Obj) -> Obj {\n"
              "    let x_2: Obj = rt::nat::lean_usize_to_nat(4294967295);\n"
              "    let x_3: Obj = rt::nat::lean_cstr_to_nat(\"4294967296\");\n"
              "    let x_4: Obj = rt::lean_mk_string_unchecked(b\"\\xc3\\xa9\\\"x\", 3);\n"
              "    match rt::lean_obj_tag(x_1) {\n"
              "        0 => {\n            return x_2;\n        }\n"
              "        1 => {\n            return x_3;\n        }\n"
              "        _ => {\n            return x_4;\n        }\n"
              "    }\n}\n\n");
}

}  // namespace
}  // namespace vorpa::codegen::rust
