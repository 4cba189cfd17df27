// The body compilers compare terminators (and with them whole nested blocks) to share code
// between alternatives; equality must look at every member, however deep.

#include <gtest/gtest.h>

#include "bir/program.h"

namespace vorpa::bir {
namespace {

// Only the tag varies between calls, so a change to the tag alone can be detected.
CtorInfo info(std::uint32_t tag) {
    return {"Option.some", tag, 1, 0, 0};
}

// case x_1 of Option.none → ret x_2; Option.some → let x_3 := ctor x_1; [join] ret x_3
Terminator sample() {
    // The default alternative holds a let, and also a join point with its own nested block, so
    // changes can reach three levels below the case terminator.
    Block inner{{Stmt{Stmt::Let{3, IrType::Object, Expr{Expr::Ctor{info(1), {Arg{Arg::Var{1}}}}}}},
                 Stmt{Stmt::Join{4,
                                 {Param{5, IrType::UInt8, true}},
                                 Block{{}, Terminator{Terminator::Ret{Arg{Arg::Var{5}}}}}}}},
                Terminator{Terminator::Ret{Arg{Arg::Var{3}}}}};
    List<Alt> alts = {
        Alt{Alt::Ctor{{"Option.none", 0, 0, 0, 0},
                      Block{{}, Terminator{Terminator::Ret{Arg{Arg::Var{2}}}}}}},
        Alt{Alt::Default{std::move(inner)}},
    };
    return Terminator{Terminator::Case{std::string("Option"), 1, IrType::Object, std::move(alts)}};
}

Block& default_body(Terminator& terminator) {
    // Assumes the Default alternative is the second one, as sample builds it. The swap change
    // below makes this reach a different alternative, but it only runs after that change.
    return std::get<Alt::Default>(std::get<Terminator::Case>(terminator.kind).alts[1].kind).body;
}

TEST(BirEquality, ComparesEveryMemberAtEveryDepth) {
    const Terminator original = sample();
    // Two separately built samples compare equal, so equality compares the boxed contents, not the
    // identity of the boxes.
    EXPECT_EQ(sample(), original);
    const Terminator copy = original;
    EXPECT_EQ(copy, original);

    using Change = void (*)(Terminator&);
    // Each change alters exactly one member in a copy of the sample, and every change must make
    // the copy unequal. This includes members behind boxes (the constructor info, the join body)
    // and the order of the alternatives.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"a constructor tag behind a box",
         [](Terminator& t) {
             auto& let = std::get<Stmt::Let>(default_body(t).stmts[0].kind);
             std::get<Expr::Ctor>(let.expr->kind).info->tag = 2;
         }},
        {"a borrow flag of a join point's parameter",
         [](Terminator& t) {
             std::get<Stmt::Join>(default_body(t).stmts[1].kind).params[0].borrow = false;
         }},
        {"the terminator of a join point's body",
         [](Terminator& t) {
             std::get<Stmt::Join>(default_body(t).stmts[1].kind).body->terminator =
                 Terminator{Terminator::Unreachable{}};
         }},
        {"a returned argument made erased",
         [](Terminator& t) {
             default_body(t).terminator = Terminator{Terminator::Ret{Arg{Arg::Erased{}}}};
         }},
        {"the order of the alternatives",
         [](Terminator& t) {
             auto& alts = std::get<Terminator::Case>(t.kind).alts;
             std::swap(alts[0], alts[1]);
         }},
        {"the scrutinee's type",
         [](Terminator& t) { std::get<Terminator::Case>(t.kind).var_ty = IrType::TObject; }},
        {"a statement fewer", [](Terminator& t) { default_body(t).stmts.pop_back(); }},
    };
    for (const auto& [what, change] : changes) {
        Terminator changed = original;
        change(changed);
        EXPECT_NE(changed, original) << what;
    }
}

TEST(BirEquality, EmptyBoxEqualsBoxedDefault) {
    const Expr::Ctor empty{{}, {}};
    const Expr::Ctor boxed{CtorInfo{}, {}};
    // An empty box compares equal to a box that holds a default CtorInfo, so an absent info and a
    // default info cannot be told apart. A non-default info still differs.
    EXPECT_EQ(empty, boxed);
    EXPECT_NE(empty, (Expr::Ctor{info(0), {}}));
}

}  // namespace
}  // namespace vorpa::bir
