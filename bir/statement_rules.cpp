// The validation rules of statements that bind nothing and of the expressions of `let`s.

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "bir/body_checker.h"
#include "platform/overloaded.h"

namespace vorpa::bir {
namespace {

// Lean's object header keeps constructor tags below the special kinds that start at 244.
constexpr std::uint32_t kMaxTag = 243;
// Closures keep their arity in 16 bits.
constexpr std::size_t kMaxClosureParams = 65535;

// Reports but never stops the caller, so a bad tag does not keep the rest of an expression from
// being checked; 243 passes and 244 is reported.
void check_tag(BodyChecker& checker, std::uint32_t tag) {
    if (tag > kMaxTag) {
        checker.report(fmt::format("constructor tag {} exceeds the maximum {}", tag, kMaxTag));
    }
}

// An expression that produces an object cannot be bound as an unboxed type.
void object_rule(BodyChecker& checker, IrType bound_as, std::string_view context) {
    // Only reports; bound_as is the let's declared type, and context names the expression in the
    // message.
    if (is_unboxed(bound_as)) {
        checker.report(fmt::format("{} produces an object but is bound as {}", context,
                                   printed_name(bound_as)));
    }
}

// Every argument is expected as an object: an erased one passes, and a variable of an unboxed type
// is reported by check_arg.
void check_args(BodyChecker& checker, std::span<const Arg> args, std::string_view context) {
    for (const Arg& arg : args) {
        checker.check_arg(arg, IrType::Object, context);
    }
}

// Requires digits only, at least one of them, and no leading zero except in "0" itself: "0" and
// "120" pass, while "", "007", "-1" and "1e3" fail.
bool is_canonical_decimal(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }) &&
           (text[0] != '0' || text.size() == 1);
}

// The largest value of an unsigned type, in decimal.
std::string_view maximum_of(IrType type) {
    switch (type) {
        case IrType::UInt8:
            return "255";
        case IrType::UInt16:
            return "65535";
        case IrType::UInt32:
            return "4294967295";
        default:
            return "18446744073709551615";  // uint64, and usize whatever the target
    }
}

void check_number(BodyChecker& checker, IrType bound_as, const std::string& text) {
    // Returns early, so the range test below may rely on the text having no sign and no leading
    // zeros.
    if (!is_canonical_decimal(text)) {
        checker.report(fmt::format("numeric literal {} is not a canonical decimal", text));
        return;
    }
    switch (bound_as) {
        case IrType::UInt8:
        case IrType::UInt16:
        case IrType::UInt32:
        case IrType::UInt64:
        case IrType::USize: {
            // Canonical decimals compare by length first, then digit by digit.
            const std::string_view max = maximum_of(bound_as);
            // For UInt8, "256" has the length of "255" and sorts after it, so it is reported;
            // "1000" is longer and is reported; "99" is shorter and fits.
            if (text.size() > max.size() || (text.size() == max.size() && text > max)) {
                checker.report(
                    fmt::format("literal {} does not fit {}", text, printed_name(bound_as)));
            }
            break;
        }
        // A numeric literal may not be bound to either float type at all, whatever its value.
        case IrType::Float:
        case IrType::Float32:
            checker.report(fmt::format("numeric literal bound as {}", printed_name(bound_as)));
            break;
        default:
            break;  // a Nat: no upper bound
    }
}

void check_call(BodyChecker& checker, IrType bound_as, const Expr::Fap& fap) {
    const Declaration* callee = checker.find_declaration(fap.function);
    // An unknown callee leaves no params or result to check against, so the call gets one report
    // and nothing more.
    if (callee == nullptr) {
        checker.report(fmt::format("call to unknown declaration {}", fap.function));
        return;
    }
    const auto& params = callee->params;
    if (fap.args.size() != params.size()) {
        checker.report(fmt::format("{} takes {} arguments but is applied to {}", fap.function,
                                   params.size(), fap.args.size()));
    }
    // A count mismatch is reported once and the shared prefix is still checked: three args against
    // two params report the count and check the first two.
    for (std::size_t i = 0; i < std::min(fap.args.size(), params.size()); ++i) {
        checker.check_arg(fap.args[i], params[i].ty, "call argument");
    }
    // The callee's declared result must agree with the type the let declares for it.
    if (!types_agree(callee->result, bound_as)) {
        checker.report(fmt::format("{} returns {} but its result is bound as {}", fap.function,
                                   printed_name(callee->result), printed_name(bound_as)));
    }
}

void check_closure(BodyChecker& checker, IrType bound_as, const Expr::Pap& pap) {
    // Checked first, so a closure bound as a scalar is reported even when its callee is unknown.
    object_rule(checker, bound_as, "pap");
    const Declaration* callee = checker.find_declaration(pap.function);
    if (callee == nullptr) {
        checker.report(fmt::format("closure over unknown declaration {}", pap.function));
        return;
    }
    const auto& params = callee->params;
    // A closure must leave at least one parameter open: two args for a two-parameter callee are
    // reported, and so are zero args for a callee with no parameters.
    if (pap.args.size() >= params.size()) {
        checker.report(fmt::format("closure over {} fixes {} of {} arguments", pap.function,
                                   pap.args.size(), params.size()));
    }
    // 65535 parameters fit the 16-bit arity; 65536 is reported.
    if (params.size() > kMaxClosureParams) {
        checker.report(fmt::format("closure over {} has too many parameters", pap.function));
    }
    // No parameter and no result of the callee may be unboxed, and the captured args below must
    // all be objects.
    if (std::ranges::any_of(params, [](const Param& p) { return is_unboxed(p.ty); })) {
        checker.report(
            fmt::format("closure over {}, which takes unboxed parameters", pap.function));
    }
    if (is_unboxed(callee->result)) {
        checker.report(
            fmt::format("closure over {}, which returns an unboxed value", pap.function));
    }
    check_args(checker, pap.args, "closure argument");
}

}  // namespace

// std::visit over Overloaded needs a lambda for every Stmt alternative, so adding a statement kind
// without a rule here fails to compile.
void check_statement(BodyChecker& checker, const Stmt& stmt) {
    std::visit(Overloaded{
                   [&](const Stmt::Set& s) {
                       checker.require_object(s.var, "set");
                       checker.check_arg(s.arg, IrType::Object, "set");
                   },
                   [&](const Stmt::SetTag& s) {
                       checker.require_object(s.var, "setTag");
                       check_tag(checker, s.tag);
                   },
                   [&](const Stmt::Uset& s) {
                       checker.require_object(s.var, "uset");
                       // The index is wrapped in an Arg so check_arg applies its scope and type
                       // checks; the stored value must be a USize.
                       checker.check_arg({Arg::Var{s.value}}, IrType::USize, "uset");
                   },
                   [&](const Stmt::Sset& s) {
                       checker.require_object(s.var, "sset");
                       // Accepts only unboxed types other than USize, which has uset of its own.
                       if (s.ty == IrType::USize || !is_unboxed(s.ty)) {
                           checker.report(
                               fmt::format("sset stores a non-scalar type {}", printed_name(s.ty)));
                       }
                       checker.check_arg({Arg::Var{s.value}}, s.ty, "sset");
                   },
                   [&](const Stmt::Inc& s) {
                       checker.require_object(s.var, "inc");
                       // Zero is the only count inc rejects, while dec below accepts only a count
                       // of one.
                       if (s.count == 0) checker.report("inc by zero");
                   },
                   [&](const Stmt::Dec& s) {
                       checker.require_object(s.var, "dec");
                       if (s.count != 1) {
                           checker.report(fmt::format(
                               "dec by {}; Lean's compiler only decrements by one", s.count));
                       }
                   },
                   [&](const Stmt::Del& s) { checker.require_object(s.var, "del"); },
                   // Bindings are the block walk's.
                   [](const Stmt::Let&) {},
                   [](const Stmt::Join&) {},
               },
               stmt.kind);
}

// The expression is checked before check_block binds the let's variable, so an expression that
// uses its own variable is reported as out of scope.
void check_expr(BodyChecker& checker, IrType bound_as, const Expr& expr) {
    std::visit(
        Overloaded{
            [&](const Expr::Ctor& e) {
                object_rule(checker, bound_as, "ctor");
                check_tag(checker, e.info->tag);
                // The size counts object fields only, and the args must match it exactly: a ctor
                // with size 2 given 3 args is reported.
                if (e.args.size() != e.info->size) {
                    checker.report(fmt::format("ctor {} takes {} object fields but is given {}",
                                               e.info->name, e.info->size, e.args.size()));
                }
                check_args(checker, e.args, "ctor field");
            },
            [&](const Expr::Reset& e) {
                object_rule(checker, bound_as, "reset");
                checker.require_object(e.var, "reset");
            },
            [&](const Expr::Reuse& e) {
                object_rule(checker, bound_as, "reuse");
                checker.require_object(e.var, "reuse");
                if (e.args.size() != e.info->size) {
                    checker.report(fmt::format("reuse for {} gives {} fields for {}", e.info->name,
                                               e.args.size(), e.info->size));
                }
                check_args(checker, e.args, "reuse field");
            },
            [&](const Expr::Proj& e) {
                object_rule(checker, bound_as, "proj");
                checker.require_object(e.var, "proj");
            },
            [&](const Expr::Uproj& e) {
                // A uproj must be bound as USize, while an sproj below takes any other unboxed
                // type.
                if (bound_as != IrType::USize) {
                    checker.report(fmt::format("uproj bound as {}", printed_name(bound_as)));
                }
                checker.require_object(e.var, "uproj");
            },
            [&](const Expr::Sproj& e) {
                if (bound_as == IrType::USize || !is_unboxed(bound_as)) {
                    checker.report(fmt::format("sproj bound as {}", printed_name(bound_as)));
                }
                checker.require_object(e.var, "sproj");
            },
            [&](const Expr::Fap& e) { check_call(checker, bound_as, e); },
            [&](const Expr::Pap& e) { check_closure(checker, bound_as, e); },
            [&](const Expr::Ap& e) {
                object_rule(checker, bound_as, "application");
                checker.require_object(e.var, "application");
                // A closure application needs at least one argument, and the closure and its
                // arguments must all be objects.
                if (e.args.empty()) {
                    checker.report("closure application without arguments");
                }
                check_args(checker, e.args, "application argument");
            },
            [&](const Expr::Box& e) {
                object_rule(checker, bound_as, "box");
                // The ty must be unboxed, the variable must have that type, and the result must be
                // bound as an object.
                if (!is_unboxed(e.ty)) {
                    checker.report(fmt::format("box of non-scalar type {}", printed_name(e.ty)));
                }
                checker.check_arg({Arg::Var{e.var}}, e.ty, "box");
            },
            [&](const Expr::Unbox& e) {
                // The reverse of box: the source must be an object and the let's type must be
                // unboxed.
                if (!is_unboxed(bound_as)) {
                    checker.report(fmt::format("unbox bound as {}", printed_name(bound_as)));
                }
                checker.require_object(e.var, "unbox");
            },
            [&](const Expr::Lit& e) {
                // A number is checked against the bound type by check_number; a string must be
                // bound as an object.
                std::visit(
                    Overloaded{
                        [&](const Literal::Num& n) { check_number(checker, bound_as, n.value); },
                        [&](const Literal::Str&) {
                            object_rule(checker, bound_as, "string literal");
                        },
                    },
                    e.literal.kind);
            },
            [&](const Expr::IsShared& e) {
                if (bound_as != IrType::UInt8) {
                    checker.report(fmt::format("isShared bound as {}", printed_name(bound_as)));
                }
                checker.require_object(e.var, "isShared");
            },
        },
        expr.kind);
}

}  // namespace vorpa::bir
