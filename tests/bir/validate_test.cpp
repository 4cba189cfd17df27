/*
 * Checks that validate_program reports exactly the expected problem texts, in the expected order,
 * for small hand-built programs. Each Row pairs a rule name with a program built by the helpers
 * and the messages it must produce, and an empty list means the program is valid. The row tables
 * cover program-level, scope, terminator, statement, expression and literal rules, and one test
 * runs all of them. Two further tests check that program-level problems precede per-declaration
 * ones, attributed to the right declaration, and that the code generator's error text lists fifty
 * problems and then a count of the rest.
 */
#include "bir/validate.h"

#include <gtest/gtest.h>

#include "error/codegen_error.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;

constexpr IrType kObj = IrType::Object;
constexpr IrType kU8 = IrType::UInt8;

// Converting to plain strings lets EXPECT_EQ check both the content and the order of the problems.
std::vector<std::string> texts(const std::vector<ValidationError>& problems) {
    std::vector<std::string> out;
    for (const ValidationError& problem : problems) {
        out.push_back(problem.text());
    }
    return out;
}

// f (x_1 : obj) (x_2 : u8) : obj with this body, then `others`, whose names sort after f.
Program f_with(List<Stmt> stmts, Terminator terminator, List<Declaration> others = {}) {
    // f is placed first and the others follow in the order given. Callers pass names that sort
    // after "f" so that the declaration-order rule adds no problems of its own.
    List<Declaration> declarations{function("f", {param(1, kObj), param(2, kU8)}, kObj,
                                            block(std::move(stmts), std::move(terminator)))};
    for (Declaration& other : others) {
        declarations.push_back(std::move(other));
    }
    return program(std::move(declarations));
}

// f with the one statement `let x_3 : bound_as := expr`, returning ◾.
Program bind(IrType bound_as, Expr expr, List<Declaration> others = {}) {
    // f binds x_3 and then returns the erased value. A wrong bound_as or a bad expression
    // therefore shows up as the only problem.
    return f_with({let(3, bound_as, std::move(expr))}, ret(erased()), std::move(others));
}

Stmt stmt(auto kind) {
    return {std::move(kind)};
}

Declaration unboxed_signature() {  // g (x_1 : u8) (x_2 : u16) : u8
    return extern_function("g", {param(1, kU8), param(2, IrType::UInt16)}, kU8);
}

// A single table entry. problems lists messages in the order the validator emits them, and rule
// labels a failure.
struct Row {
    std::string rule;
    Program program;
    std::vector<std::string> problems;
};

std::vector<Row> program_rows() {
    // The Io initializer naming "f" resolves to the one declaration, so only x, y and z are
    // reported missing.
    Program two_initializers = program({extern_function("f", {}, kObj)});
    two_initializers.modules[0].initializers = {
        {Initializer::Value{"x", "y"}}, {Initializer::Io{"f"}}, {Initializer::Io{"z"}}};
    // With an empty declaration name, the message prefix collapses to ": ".
    Declaration nameless = extern_function("", {}, kObj);
    Declaration foreign = extern_function("f", {}, kObj);
    foreign.module = "N";
    Declaration homeless = extern_function("g", {}, kObj);
    homeless.module = "";
    Declaration unselected = extern_function("f", {}, kObj, {ExternEntry::Adhoc{"c"}});
    // The selected entry differs from the only listed entry in letter case alone. It therefore
    // counts as not one of the declaration's entries.
    std::get<Body::Extern>(unselected.body.kind).selected = {ExternEntry::Adhoc{"C"}};
    const auto exported_by = [](std::string name) {
        Declaration declaration = extern_function("f", {}, kObj);
        std::get<Body::Extern>(declaration.body.kind).exported_by = std::move(name);
        return declaration;
    };
    // Duplicate module names are reported for each repeat (the second and fourth M) and for the
    // empty name, but not for the first M. The order rule checks each adjacent pair: b>a, a=a and
    // ab>a are reported, while a<ab passes. A declaration whose default module M is absent is
    // reported even when the program has no modules. An @[export] target must be a compiled
    // function, so an extern target and a missing target are both rejected.
    return {
        {"empty program", {3, {}, {}}, {}},
        {"version", {2, {{"M", {}, {}}}, {}}, {"BIR version 2 is incompatible with 3"}},
        {"module names",
         {3, {{"M", {}, {}}, {"M", {}, {}}, {"", {}, {}}, {"M", {}, {}}}, {}},
         {"module name M is empty or duplicated", "module name  is empty or duplicated",
          "module name M is empty or duplicated"}},
        {"order",
         program({extern_function("b", {}, kObj), extern_function("a", {}, kObj),
                  extern_function("a", {}, kObj), extern_function("ab", {}, kObj),
                  extern_function("a", {}, kObj)}),
         {"declarations are not strictly sorted: b precedes a",
          "declarations are not strictly sorted: a precedes a",
          "declarations are not strictly sorted: ab precedes a"}},
        {"initializers",
         two_initializers,
         {"module M initializer references missing declaration x",
          "module M initializer references missing declaration y",
          "module M initializer references missing declaration z"}},
        {"empty declaration name", program({nameless}), {": declaration name is empty"}},
        {"owning module",
         program({foreign, homeless}),
         {"f: owning module N is not part of the program",
          "g: owning module  is not part of the program"}},
        {"no module at all",
         {3, {}, {extern_function("f", {}, kObj)}},
         {"f: owning module M is not part of the program"}},
        {"selected extern entry",
         program({unselected}),
         {"f: the selected extern entry is not one of the declaration's entries"}},
        {"@[export] by an extern",
         program({exported_by("g"), extern_function("g", {}, kObj)}),
         {"f: the @[export] implementation g is not a compiled function in the program"}},
        {"@[export] by nothing",
         program({exported_by("g")}),
         {"f: the @[export] implementation g is not a compiled function in the program"}},
        {"@[export] by a function",
         program({exported_by("g"), function("g", {}, kObj, block({}, ret(erased())))}),
         {}},
    };
}

std::vector<Row> scope_rows() {
    const Block returns_1 = block({}, ret(var(1)));
    // Identifiers are unique across the whole function: the two case alternatives each binding x_3
    // still collide, and join index 1 collides with parameter x_1. When a parameter is bound
    // twice, the later type (u8) is the one used, hence the return mismatch. A let's own variable
    // is not in scope in its expression. In the jump row, the third argument x_9 has no parameter
    // and is not checked at all; only the second pair, obj against u8, is reported.
    return {
        {"parameter bound twice; the later type holds",
         program({function("f", {param(1, kObj), param(1, kU8)}, kObj, block({}, ret(var(1))))}),
         {"f: identifier x_1 is bound more than once",
          "f: return: x_1 of type u8 is passed as obj"}},
        {"let and join parameter bound before",
         f_with({let(1, kObj, lit_num("1")), join(5, {param(2, kObj)}, returns_1)}, ret(var(1))),
         {"f: identifier x_1 is bound more than once",
          "f: identifier x_2 is bound more than once"}},
        {"join index bound before",
         f_with({join(1, {}, returns_1)}, jmp(1, {})),
         {"f: identifier block_1 is bound more than once"}},
        {"variable out of scope, once per use",
         f_with({stmt(Stmt::Inc{9, 1, true, false}), stmt(Stmt::Dec{9, 1, true, false})},
                ret(var(9))),
         {"f: variable x_9 is used outside its scope", "f: variable x_9 is used outside its scope",
          "f: variable x_9 is used outside its scope"}},
        {"a let's own variable",
         f_with({let(3, kObj, {Expr::Proj{0, 3}})}, ret(var(3))),
         {"f: variable x_3 is used outside its scope"}},
        {"join parameters and body bindings stay inside",
         f_with(
             {join(3, {param(4, kObj)}, block({let(5, kObj, lit_num("1"))}, ret(var(4))))},
             case_of(1, kObj,
                     {ctor_alt(0, block({}, ret(var(4)))), default_alt(block({}, ret(var(5))))})),
         {"f: variable x_4 is used outside its scope",
          "f: variable x_5 is used outside its scope"}},
        {"case alternatives bind apart",
         f_with({}, case_of(1, kObj,
                            {ctor_alt(0, block({let(3, kObj, lit_num("1"))}, ret(var(3)))),
                             default_alt(block({let(3, kObj, lit_num("2"))}, ret(var(3))))})),
         {"f: identifier x_3 is bound more than once"}},
        {"a join point is not in scope in its own body",
         f_with({join(3, {}, block({}, jmp(3, {})))}, jmp(3, {})),
         {"f: jump to block_3, which is not in scope"}},
        {"a join point leaves scope with its block",
         f_with({}, case_of(1, kObj,
                            {ctor_alt(0, block({join(3, {}, returns_1)}, jmp(3, {}))),
                             default_alt(block({}, jmp(3, {})))})),
         {"f: jump to block_3, which is not in scope"}},
        {"an earlier join point is in scope in later blocks",
         f_with({join(3, {param(4, kObj)}, block({}, ret(var(4)))),
                 join(5, {}, block({}, jmp(3, {var(1)})))},
                case_of(2, kU8,
                        {ctor_alt(0, block({}, jmp(3, {erased()}))),
                         default_alt(block({}, jmp(5, {})))})),
         {}},
        {"jump arity and argument types",
         f_with({join(3, {param(4, kObj), param(5, kU8)}, block({}, ret(var(4))))},
                jmp(3, {var(1), var(1), var(9)})),
         {"f: jump to block_3 passes 3 arguments for 2 parameters",
          "f: jump argument: x_1 of type obj is passed as u8"}},
    };
}

std::vector<Row> terminator_rows() {
    const Block done = block({}, ret(erased()));
    // f takes one u8 parameter and returns arg with the declared result type.
    const auto returning = [](IrType result, Arg arg) {
        return program({function("f", {param(1, kU8)}, result, block({}, ret(arg)))});
    };
    // f takes x_1 of var_type and runs a case on it declared as declared, with a single default
    // alternative.
    const auto case_on = [](IrType var_type, IrType declared) {
        return program(
            {function("f", {param(1, var_type)}, kObj,
                      block({}, case_of(1, declared, {default_alt(block({}, ret(erased())))})))});
    };
    // An erased argument is accepted for object results only, and Tagged counts as agreeing with
    // obj. Cases on u64 and usize are refused even when the declaration matches. Every default
    // except the last is reported, as is every repeat of a tag after its first appearance. A jump
    // to a missing join point does not go on to check the out-of-scope x_9.
    return {
        {"erased return of a scalar",
         returning(kU8, erased()),
         {"f: return: an erased argument cannot be passed as u8"}},
        {"erased return of an object", returning(kObj, erased()), {}},
        {"return of another type",
         returning(IrType::UInt16, var(1)),
         {"f: return: x_1 of type u8 is passed as u16"}},
        {"object types agree", returning(IrType::Tagged, erased()), {}},
        {"case declared otherwise",
         case_on(kObj, kU8),
         {"f: case on x_1 of type obj declared as u8"}},
        {"case on u64",
         case_on(IrType::UInt64, IrType::UInt64),
         {"f: case on a value of type u64"}},
        {"case on usize declared u8",
         case_on(IrType::USize, kU8),
         {"f: case on x_1 of type usize declared as u8", "f: case on a value of type usize"}},
        {"case over object types", case_on(IrType::TObject, kObj), {}},
        {"case without alternatives",
         f_with({}, case_of(1, kObj, {})),
         {"f: case without alternatives"}},
        {"case on a variable out of scope",
         f_with({}, case_of(9, kU8, {default_alt(done)})),
         {"f: variable x_9 is used outside its scope"}},
        {"default before the last alternative",
         f_with({}, case_of(1, kObj,
                            {default_alt(done), default_alt(done), ctor_alt(1, done),
                             default_alt(done)})),
         {"f: default alternative is not the last alternative",
          "f: default alternative is not the last alternative"}},
        {"two alternatives for one tag",
         f_with({}, case_of(1, kObj,
                            {ctor_alt(1, done), ctor_alt(2, done), ctor_alt(1, done),
                             ctor_alt(1, done)})),
         {"f: case has two alternatives for tag 1", "f: case has two alternatives for tag 1"}},
        {"jump to nothing",
         f_with({}, jmp(7, {var(9)})),
         {"f: jump to block_7, which is not in scope"}},
    };
}

std::vector<Row> statement_rows() {
    // Stores variable value, x_1 or the u8 x_2, into x_1 as type.
    const auto sset = [](std::uint32_t value, IrType type) {
        return stmt(Stmt::Sset{1, 1, 0, value, type});
    };
    const auto inc = [](std::uint32_t count) { return stmt(Stmt::Inc{1, count, true, false}); };
    const auto dec = [](std::uint32_t count) { return stmt(Stmt::Dec{1, count, false, false}); };
    // usize counts as non-scalar for sset and also mismatches the u8 argument, giving two problems
    // for one statement. inc accepts any count except zero, while dec accepts only one. Tag 243 is
    // the largest accepted value, so 244 is reported.
    return {
        {"set",
         f_with({stmt(Stmt::Set{2, 0, erased()}), stmt(Stmt::Set{1, 0, var(2)})}, ret(var(1))),
         {"f: set requires an object, but x_2 has type u8",
          "f: set: x_2 of type u8 is passed as obj"}},
        {"setTag",
         f_with({stmt(Stmt::SetTag{1, 243}), stmt(Stmt::SetTag{2, 244})}, ret(var(1))),
         {"f: setTag requires an object, but x_2 has type u8",
          "f: constructor tag 244 exceeds the maximum 243"}},
        {"uset",
         f_with({stmt(Stmt::Uset{1, 1, 2})}, ret(var(1))),
         {"f: uset: x_2 of type u8 is passed as usize"}},
        {"sset",
         f_with({sset(2, kU8), sset(2, IrType::USize), sset(1, IrType::TObject)}, ret(var(1))),
         {"f: sset stores a non-scalar type usize", "f: sset: x_2 of type u8 is passed as usize",
          "f: sset stores a non-scalar type tobj"}},
        {"inc", f_with({inc(1), inc(2), inc(0)}, ret(var(1))), {"f: inc by zero"}},
        {"dec",
         f_with({dec(1), dec(2), dec(0)}, ret(var(1))),
         {"f: dec by 2; Lean's compiler only decrements by one",
          "f: dec by 0; Lean's compiler only decrements by one"}},
        {"inc, dec and del need objects",
         f_with({stmt(Stmt::Inc{2, 1, true, false}), stmt(Stmt::Dec{2, 1, true, false}),
                 stmt(Stmt::Del{2})},
                ret(var(1))),
         {"f: inc requires an object, but x_2 has type u8",
          "f: dec requires an object, but x_2 has type u8",
          "f: del requires an object, but x_2 has type u8"}},
    };
}

std::vector<Row> expression_rows() {
    // Tag 244 is one above the largest allowed tag, and the 2 is the object field count checked
    // against the arguments.
    const CtorInfo high{"C", 244, 2, 0, 0};
    const CtorInfo pair{"P", 0, 2, 0, 0};
    // g (x_1 : u8) (x_2 : obj) : tobj
    const Declaration g = extern_function("g", {param(1, kU8), param(2, kObj)}, IrType::TObject);
    const Declaration h = extern_function("h", {}, kObj);
    // Builds count object parameters x_1..x_count, used to probe the closure parameter limit.
    const auto objects = [](std::uint32_t count) {
        List<Param> params;
        for (std::uint32_t i = 1; i <= count; ++i)
            params.push_back(param(i, kObj));
        return params;
    };
    // For ctor C, three arguments exceed its two fields. Only x_2 is a type mismatch, because an
    // erased argument is accepted as an object. Extra call arguments such as x_9 are not checked.
    // A tobj result may be bound as obj. A closure may fix at most 65535 parameters, so 65536 is
    // rejected. A closure over h with zero parameters fixes all 0 of 0 and is refused. Erased
    // values and objects both fill a constructor's fields.
    return {
        {"ctor",
         bind(kU8, {Expr::Ctor{high, {var(1), var(2), erased()}}}),
         {"f: ctor produces an object but is bound as u8",
          "f: constructor tag 244 exceeds the maximum 243",
          "f: ctor C takes 2 object fields but is given 3",
          "f: ctor field: x_2 of type u8 is passed as obj"}},
        {"reset",
         bind(kU8, {Expr::Reset{2, 2}}),
         {"f: reset produces an object but is bound as u8",
          "f: reset requires an object, but x_2 has type u8"}},
        {"reuse",
         bind(IrType::Float, {Expr::Reuse{2, CtorInfo{"P", 300, 2, 0, 0}, true, {var(2)}}}),
         {"f: reuse produces an object but is bound as float",
          "f: reuse requires an object, but x_2 has type u8", "f: reuse for P gives 1 fields for 2",
          "f: reuse field: x_2 of type u8 is passed as obj"}},
        {"proj",
         bind(kU8, {Expr::Proj{0, 2}}),
         {"f: proj produces an object but is bound as u8",
          "f: proj requires an object, but x_2 has type u8"}},
        {"uproj",
         bind(IrType::UInt64, {Expr::Uproj{1, 2}}),
         {"f: uproj bound as u64", "f: uproj requires an object, but x_2 has type u8"}},
        {"uproj as usize", bind(IrType::USize, {Expr::Uproj{1, 1}}), {}},
        {"sproj as usize",
         bind(IrType::USize, {Expr::Sproj{1, 0, 1}}),
         {"f: sproj bound as usize"}},
        {"sproj as an object",
         bind(IrType::TObject, {Expr::Sproj{1, 0, 2}}),
         {"f: sproj bound as tobj", "f: sproj requires an object, but x_2 has type u8"}},
        {"call of nothing",
         bind(kObj, {Expr::Fap{"nope", {var(9)}}}),
         {"f: call to unknown declaration nope"}},
        {"call arity, argument and result types",
         bind(kU8, {Expr::Fap{"g", {var(1), var(1), var(9)}}}, {g}),
         {"f: g takes 2 arguments but is applied to 3",
          "f: call argument: x_1 of type obj is passed as u8",
          "f: g returns tobj but its result is bound as u8"}},
        {"call bound as another object type",
         bind(kObj, {Expr::Fap{"g", {var(2), var(1)}}}, {g}),
         {}},
        {"closure of nothing",
         bind(kU8, {Expr::Pap{"nope", {var(9)}}}),
         {"f: pap produces an object but is bound as u8",
          "f: closure over unknown declaration nope"}},
        {"closure fixing every argument",
         bind(kObj, {Expr::Pap{"h", {}}}, {h}),
         {"f: closure over h fixes 0 of 0 arguments"}},
        {"closure over unboxed values",
         bind(kObj, {Expr::Pap{"g", {var(2)}}}, {unboxed_signature()}),
         {"f: closure over g, which takes unboxed parameters",
          "f: closure over g, which returns an unboxed value",
          "f: closure argument: x_2 of type u8 is passed as obj"}},
        {"closure over too many parameters",
         bind(kObj, {Expr::Pap{"g", {var(1)}}}, {extern_function("g", objects(65536), kObj)}),
         {"f: closure over g has too many parameters"}},
        {"closure over 65535 parameters",
         bind(kObj, {Expr::Pap{"g", {var(1)}}}, {extern_function("g", objects(65535), kObj)}),
         {}},
        {"application",
         bind(kU8, {Expr::Ap{2, {}}}),
         {"f: application produces an object but is bound as u8",
          "f: application requires an object, but x_2 has type u8",
          "f: closure application without arguments"}},
        {"application arguments",
         bind(kObj, {Expr::Ap{1, {var(2), erased(), var(2)}}}),
         {"f: application argument: x_2 of type u8 is passed as obj",
          "f: application argument: x_2 of type u8 is passed as obj"}},
        {"box of an object",
         bind(kU8, {Expr::Box{kObj, 1}}),
         {"f: box produces an object but is bound as u8", "f: box of non-scalar type obj"}},
        {"box of another type",
         bind(kObj, {Expr::Box{IrType::USize, 2}}),
         {"f: box: x_2 of type u8 is passed as usize"}},
        {"unbox",
         bind(kObj, {Expr::Unbox{2}}),
         {"f: unbox bound as obj", "f: unbox requires an object, but x_2 has type u8"}},
        {"unbox as usize", bind(IrType::USize, {Expr::Unbox{1}}), {}},
        {"isShared",
         bind(IrType::UInt16, {Expr::IsShared{2}}),
         {"f: isShared bound as u16", "f: isShared requires an object, but x_2 has type u8"}},
        {"isShared as u8", bind(kU8, {Expr::IsShared{1}}), {}},
        {"string literal",
         bind(kU8, lit_str("s")),
         {"f: string literal produces an object but is bound as u8"}},
        {"string literal as an object", bind(kObj, lit_str("s")), {}},
        {"a scalar pair", bind(kObj, {Expr::Ctor{pair, {erased(), var(1)}}}), {}},
    };
}

std::vector<Row> literal_rows() {
    const std::string forty(40, '9');
    std::vector<Row> rows;
    // Each row is named "literal " followed by its text and binds that numeric literal as type in
    // f.
    const auto add = [&](std::string text, IrType type, std::vector<std::string> problems) {
        rows.push_back({"literal " + text, bind(type, lit_num(text)), std::move(problems)});
    };
    add("0", kU8, {});
    // Leading zeros, empty text, signs, trailing characters, a trailing space and the non-ASCII
    // bytes are all refused as non-canonical.
    for (const std::string text : {"00", "007", "", "+1", "-1", "1a", "1 ", "\xD9\xA1"}) {
        add(text, kObj, {"f: numeric literal " + text + " is not a canonical decimal"});
    }
    // The limits are tested at each width's maximum and one past it: 255 and 256 for u8, up to
    // 2^64-1 and 2^64 for u64. usize is expected to hold 2^64-1 but not 2^64.
    add("255", kU8, {});
    add("256", kU8, {"f: literal 256 does not fit u8"});
    add("1000", kU8, {"f: literal 1000 does not fit u8"});
    add("65535", IrType::UInt16, {});
    add("65536", IrType::UInt16, {"f: literal 65536 does not fit u16"});
    add("4294967295", IrType::UInt32, {});
    add("4294967296", IrType::UInt32, {"f: literal 4294967296 does not fit u32"});
    add("18446744073709551615", IrType::UInt64, {});
    add("18446744073709551615", IrType::USize, {});
    add("18446744073709551616", IrType::USize,
        {"f: literal 18446744073709551616 does not fit usize"});
    add("99999999999999999999", IrType::UInt64,
        {"f: literal 99999999999999999999 does not fit u64"});
    add(forty, IrType::UInt64, {"f: literal " + forty + " does not fit u64"});
    // Object and Tagged bindings take a forty-digit literal that overflows u64, so they have no
    // width limit.
    add(forty, kObj, {});
    add(forty, IrType::Tagged, {});
    // Numeric literals are refused for both float types, whatever their value.
    add("1", IrType::Float, {"f: numeric literal bound as float"});
    add("1", IrType::Float32, {"f: numeric literal bound as float32"});
    return rows;
}

TEST(ValidateProgram, EveryProblemInWalkOrder) {
    // Each table is copied into rows by value. Every row is checked separately, and its rule name
    // is streamed on failure.
    for (auto rows : {program_rows(), scope_rows(), terminator_rows(), statement_rows(),
                      expression_rows(), literal_rows()}) {
        for (const Row& row : rows) {
            EXPECT_EQ(texts(validate_program(row.program)), row.problems) << row.rule;
        }
    }
}

TEST(ValidateProgram, ProgramProblemsComeFirst) {
    // Version 2, a duplicated module name and an empty module name, plus declarations b and a
    // added in unsorted order. Each of them returns an unbound x_1.
    Program broken{2, {{"A", {}, {}}, {"A", {}, {}}, {"", {}, {}}}, {}};
    for (const char* name : {"b", "a"}) {
        Declaration declaration = function(name, {}, kObj, block({}, ret(var(1))));
        declaration.module = "A";
        broken.declarations.push_back(std::move(declaration));
    }
    // Program-level problems come first. Per-declaration problems then follow in stored order, b
    // before a, not in sorted order.
    const auto problems = validate_program(broken);
    EXPECT_EQ(texts(problems), (std::vector<std::string>{
                                   "BIR version 2 is incompatible with 3",
                                   "module name A is empty or duplicated",
                                   "module name  is empty or duplicated",
                                   "declarations are not strictly sorted: b precedes a",
                                   "b: variable x_1 is used outside its scope",
                                   "a: variable x_1 is used outside its scope",
                               }));
    // Program-level problems carry no declaration, while per-declaration ones name their
    // declaration.
    EXPECT_EQ(problems[0].declaration, std::nullopt);
    EXPECT_EQ(problems[4].declaration, "b");
}

TEST(ValidateProgram, TheCodeGeneratorsListFiftyProblems) {
    List<Stmt> uses;
    // Fifty-one deletions of the unbound x_100 to x_150 give one problem each, one more than the
    // error text lists.
    for (int i = 0; i < 51; ++i) {
        uses.push_back(stmt(Stmt::Del{100 + static_cast<std::uint32_t>(i)}));
    }
    const auto problems = validate_program(f_with(std::move(uses), ret(var(1))));
    ASSERT_EQ(problems.size(), 51u);
    std::string expected = "the Bridge IR produced by the Lean worker is invalid:\n";
    for (int i = 0; i < 50; ++i) {
        expected += "  f: variable x_" + std::to_string(100 + i) + " is used outside its scope\n";
    }
    expected += "  ... and 1 more\n";
    // The CodegenError text shows the first fifty problems, each indented by two spaces, and then
    // summarises the remaining one as "... and 1 more".
    EXPECT_EQ((error::CodegenError{error::CodegenError::Validation{problems}}.text()), expected);
}

}  // namespace
}  // namespace vorpa::bir
