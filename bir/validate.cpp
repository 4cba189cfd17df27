// The walk of validation: the program, its declarations, scopes and terminators, and the
// tests shared by every rule.

#include "bir/validate.h"

#include <fmt/format.h>

#include "bir/body_checker.h"
#include "platform/overloaded.h"

namespace vorpa::bir {

// Returns nullptr for a name the program does not declare; each caller reports that case and
// checks nothing further about it.
const Declaration* BodyChecker::find_declaration(std::string_view name) const {
    const auto found = declarations_.find(name);
    return found == declarations_.end() ? nullptr : found->second;
}

// Tags the message with the current declaration's name, while program-wide errors carry
// std::nullopt instead.
void BodyChecker::report(std::string message) {
    errors_.push_back({declaration_.name, std::move(message)});
}

void BodyChecker::bind_variable(std::uint32_t var, IrType type) {
    // bound_ keeps every identifier bound in the declaration, and restore_scope leaves it alone,
    // so rebinding after a scope ends is still reported; join ids share this set, so block_4 and
    // x_4 collide.
    if (!bound_.insert(var).second) {
        report(fmt::format("identifier x_{} is bound more than once", var));
    }
    // The previous type, or nullopt for a new variable, goes on shadowed_ for restore_scope:
    // rebinding x_3 from Object to UInt8 pushes (3, Object), and restoring puts Object back.
    const auto [slot, added] = variables_.try_emplace(var, type);
    shadowed_.emplace_back(var, added ? std::nullopt : std::optional(slot->second));
    slot->second = type;
}

void BodyChecker::bind_join_index(std::uint32_t id) {
    if (!bound_.insert(id).second) {
        report(fmt::format("identifier block_{} is bound more than once", id));
    }
}

// The mark is a size of shadowed_ taken from scope_mark; entries are undone newest first, so a
// variable bound twice since the mark ends up with its oldest saved type.
void BodyChecker::restore_scope(std::size_t mark) {
    while (shadowed_.size() > mark) {
        const auto& [var, previous] = shadowed_.back();
        if (previous) {
            variables_[var] = *previous;
        } else {
            variables_.erase(var);
        }
        shadowed_.pop_back();
    }
}

const List<Param>* BodyChecker::join_point(std::uint32_t id) const {
    const auto found = join_points_.find(id);
    return found == join_points_.end() ? nullptr : found->second;
}

// A miss is reported here and yields nullopt, so callers skip their own type test and the same
// variable is not reported twice.
std::optional<IrType> BodyChecker::variable_type(std::uint32_t var) {
    const auto found = variables_.find(var);
    if (found == variables_.end()) {
        report(fmt::format("variable x_{} is used outside its scope", var));
        return std::nullopt;
    }
    return found->second;
}

void BodyChecker::check_arg(const Arg& arg, IrType expected, std::string_view context) {
    std::visit(
        Overloaded{
            [&](const Arg::Erased&) {
                // An erased argument passes wherever an object is expected and is reported only
                // where a scalar is.
                if (is_unboxed(expected)) {
                    report(fmt::format("{}: an erased argument cannot be passed as {}", context,
                                       printed_name(expected)));
                }
            },
            [&](const Arg::Var& v) {
                const auto type = variable_type(v.index);
                if (type && !types_agree(*type, expected)) {
                    report(fmt::format("{}: x_{} of type {} is passed as {}", context, v.index,
                                       printed_name(*type), printed_name(expected)));
                }
            },
        },
        arg.kind);
}

// An out-of-scope variable is reported once, by variable_type, and a scalar one is reported here.
void BodyChecker::require_object(std::uint32_t var, std::string_view context) {
    const auto type = variable_type(var);
    if (type && is_unboxed(*type)) {
        report(fmt::format("{} requires an object, but x_{} has type {}", context, var,
                           printed_name(*type)));
    }
}

namespace {

void check_case(BodyChecker& checker, const Terminator::Case& c) {
    if (const auto type = checker.variable_type(c.var)) {
        // The declared type is compared only when a scalar is involved, so two object types pass
        // unchecked.
        if (is_unboxed(*type) || is_unboxed(c.var_ty)) {
            if (*type != c.var_ty) {
                checker.report(fmt::format("case on x_{} of type {} declared as {}", c.var,
                                           printed_name(*type), printed_name(c.var_ty)));
            }
            // Lean's compiler switches only on tags and small integers.
            if (*type == IrType::Float || *type == IrType::Float32 || *type == IrType::UInt64 ||
                *type == IrType::USize) {
                checker.report(fmt::format("case on a value of type {}", printed_name(*type)));
            }
        }
    }
    if (c.alts.empty()) {
        checker.report("case without alternatives");
    }
    std::unordered_set<std::uint32_t> tags;
    // The tags set catches two ctor alternatives with one tag; with two defaults, the first is not
    // the last and is reported.
    for (std::size_t i = 0; i < c.alts.size(); ++i) {
        const Block& body = std::visit(
            Overloaded{
                [&](const Alt::Ctor& a) -> const Block& {
                    if (!tags.insert(a.info.tag).second) {
                        checker.report(
                            fmt::format("case has two alternatives for tag {}", a.info.tag));
                    }
                    return a.body;
                },
                [&](const Alt::Default& a) -> const Block& {
                    if (i + 1 != c.alts.size()) {
                        checker.report("default alternative is not the last alternative");
                    }
                    return a.body;
                },
            },
            c.alts[i].kind);
        // Each alternative is walked in its own scope, so whatever one arm binds is gone before
        // the next arm.
        const std::size_t mark = checker.scope_mark();
        check_block(checker, body);
        checker.restore_scope(mark);
    }
}

void check_jump(BodyChecker& checker, const Terminator::Jmp& jmp) {
    // Only join points of enclosing blocks whose join statement has already been checked are
    // found; a join's own body cannot jump to it, since check_join declares it after the body.
    const List<Param>* params = checker.join_point(jmp.id);
    if (params == nullptr) {
        checker.report(fmt::format("jump to block_{}, which is not in scope", jmp.id));
        return;
    }
    if (jmp.args.size() != params->size()) {
        checker.report(fmt::format("jump to block_{} passes {} arguments for {} parameters", jmp.id,
                                   jmp.args.size(), params->size()));
    }
    // As for calls, a count mismatch is reported once and the shared prefix is still checked.
    for (std::size_t i = 0; i < std::min(jmp.args.size(), params->size()); ++i) {
        checker.check_arg(jmp.args[i], (*params)[i].ty, "jump argument");
    }
}

void check_terminator(BodyChecker& checker, const Terminator& terminator) {
    std::visit(Overloaded{
                   [&](const Terminator::Case& c) { check_case(checker, c); },
                   [&](const Terminator::Ret& r) {
                       // A returned argument must agree with the declaration's result type.
                       checker.check_arg(r.arg, checker.declaration().result, "return");
                   },
                   [&](const Terminator::Jmp& j) { check_jump(checker, j); },
                   [](const Terminator::Unreachable&) {},
               },
               terminator.kind);
}

void check_join(BodyChecker& checker, const Stmt::Join& join) {
    checker.bind_join_index(join.id);
    // The mark is taken before the params bind, so restoring it drops them along with the body's
    // bindings.
    const std::size_t mark = checker.scope_mark();
    for (const Param& param : join.params) {
        checker.bind_variable(param.var, param.ty);
    }
    check_block(checker, *join.body);
    // The parameters and everything the body bound leave scope; the join point enters it.
    checker.restore_scope(mark);
    // Declared after the restore, the join point is visible to the rest of the enclosing block and
    // its terminator until check_block removes it.
    checker.declare_join_point(join.id, join.params);
}

void check_extern(BodyChecker& checker, const Body::Extern& body) {
    if (!contains_extern_entry(body.selected, body.entries)) {
        checker.report("the selected extern entry is not one of the declaration's entries");
    }
    if (body.exported_by) {
        const Declaration* implementation = checker.find_declaration(*body.exported_by);
        // exported_by must name a declaration with a Function body; an unknown name and an extern
        // declaration get the same report.
        if (implementation == nullptr ||
            std::holds_alternative<Body::Extern>(implementation->body.kind)) {
            checker.report(fmt::format(
                "the @[export] implementation {} is not a compiled function in the program",
                *body.exported_by));
        }
    }
}

void check_initializers(const Program& program, const DeclarationMap& declarations,
                        std::vector<ValidationError>& errors) {
    // Initializer errors carry no declaration name, since they belong to a module.
    for (const Module& module : program.modules) {
        for (const Initializer& initializer : module.initializers) {
            const auto require = [&](const std::string& name) {
                if (!declarations.contains(name)) {
                    errors.push_back(
                        {std::nullopt,
                         fmt::format("module {} initializer references missing declaration {}",
                                     module.name, name)});
                }
            };
            std::visit(Overloaded{
                           [&](const Initializer::Io& i) { require(i.decl); },
                           [&](const Initializer::Value& v) {
                               require(v.decl);
                               require(v.init_fn);
                           },
                       },
                       initializer.kind);
        }
    }
}

}  // namespace

void check_block(BodyChecker& checker, const Block& block) {
    // Join points leave scope with their block. Variables need no removal here: every nested
    // block is walked inside a scope mark that its caller restores.
    std::vector<std::uint32_t> join_ids;
    for (const Stmt& stmt : block.stmts) {
        if (const auto* let = std::get_if<Stmt::Let>(&stmt.kind)) {
            // The let's declared type is the one check_expr checks the expression against.
            check_expr(checker, let->ty, *let->expr);
            checker.bind_variable(let->var, let->ty);
        } else if (const auto* join = std::get_if<Stmt::Join>(&stmt.kind)) {
            check_join(checker, *join);
            join_ids.push_back(join->id);
        } else {
            check_statement(checker, stmt);
        }
    }
    // The terminator is checked before the block's join points are removed, so its jumps can reach
    // them.
    check_terminator(checker, block.terminator);
    for (const std::uint32_t id : join_ids) {
        checker.remove_join_point(id);
    }
}

// Every problem is collected and returned rather than stopping at the first, so an empty vector
// means none was found.
std::vector<ValidationError> validate_program(const Program& program) {
    std::vector<ValidationError> errors;
    const auto report = [&](std::string message) {
        errors.push_back({std::nullopt, std::move(message)});
    };

    constexpr std::uint32_t kVersion = 3;
    // Only version 3 is accepted; a mismatch is reported, but validation goes on.
    if (program.bir_version != kVersion) {
        report(
            fmt::format("BIR version {} is incompatible with {}", program.bir_version, kVersion));
    }

    std::unordered_set<std::string_view> module_names;
    for (const Module& module : program.modules) {
        // An empty name and a repeated one share a report, and a name that appears three times is
        // reported twice.
        if (module.name.empty() || !module_names.insert(module.name).second) {
            report(fmt::format("module name {} is empty or duplicated", module.name));
        }
    }

    // string_view orders bytes as unsigned values, the order the lookup by name relies on.
    const auto& all = program.declarations;
    for (std::size_t i = 1; i < all.size(); ++i) {
        // Requiring each name to be strictly greater also rules out duplicates: the list "a", "a",
        // "b" reports its first pair.
        if (!(std::string_view(all[i - 1].name) < std::string_view(all[i].name))) {
            report(fmt::format("declarations are not strictly sorted: {} precedes {}",
                               all[i - 1].name, all[i].name));
        }
    }

    DeclarationMap declarations;
    for (const Declaration& declaration : all) {
        // With duplicate names, the later declaration wins the map entry; the sort check has
        // already reported them.
        declarations[declaration.name] = &declaration;
    }
    check_initializers(program, declarations, errors);

    for (const Declaration& declaration : all) {
        // A checker is built for each declaration, sharing only the declaration map and the error
        // list.
        BodyChecker checker(declarations, declaration, errors);
        if (declaration.name.empty()) {
            checker.report("declaration name is empty");
        }
        if (!module_names.contains(declaration.module)) {
            checker.report(
                fmt::format("owning module {} is not part of the program", declaration.module));
        }
        for (const Param& param : declaration.params) {
            // Parameters bind first, so the body sees them and a let that reuses a parameter's
            // index is reported.
            checker.bind_variable(param.var, param.ty);
        }
        // An extern body binds its parameters too but has no block to walk.
        std::visit(Overloaded{
                       [&](const Body::Function& f) { check_block(checker, f.block); },
                       [&](const Body::Extern& e) { check_extern(checker, e); },
                   },
                   declaration.body.kind);
    }
    return errors;
}

}  // namespace vorpa::bir
