/*
 * Decides which type declarations a binding must describe. collect_type_references flattens one
 * facade type into the declaration names it mentions. reachable_declarations seeds a worklist with
 * the names from every export's signature and from the signature of each requirement that has a
 * facade. It then expands each newly reached declaration that is neither skipped nor opaque
 * through the field types of its constructors. Names are gathered into a std::set, so the result
 * is sorted and free of duplicates, while the worklist itself may repeat names freely.
 */
#include "codegen/core/reachable_types.h"

#include <unordered_map>

#include "platform/overloaded.h"

namespace vorpa::codegen {
namespace {

using driver::FacadeType;

// Only value parameters contribute names; parameters of any other kind are passed over. The result
// type is collected after all parameters, so its names land last in `names`.
void collect_signature(const std::vector<driver::FacadeParam>& params, const FacadeType& result,
                       std::vector<std::string>& names) {
    for (const driver::FacadeParam& param : params) {
        if (const auto* value = std::get_if<driver::FacadeParam::Value>(&param.kind))
            collect_type_references(value->ty, names);
    }
    collect_type_references(result, names);
}

}  // namespace

void collect_type_references(const FacadeType& type, std::vector<std::string>& names) {
    // Facade types come from the worker and may nest deeply: walk them with a stack of our
    // own, pushing the parts of a type in reverse so they are met in order.
    std::vector<const FacadeType*> stack = {&type};
    const auto push = [&](const FacadeType& part) { stack.push_back(&part); };
    // Pushing in reverse leaves the first part on top of the stack. For args [A, B], A is popped
    // and its names are appended before any of B's.
    const auto push_all = [&](const std::vector<FacadeType>& parts) {
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            stack.push_back(&*it);
    };
    while (!stack.empty()) {
        const FacadeType& next = *stack.back();
        stack.pop_back();
        std::visit(Overloaded{
                       [&](const FacadeType::Inductive& t) {
                           names.push_back(t.name);
                           push_all(t.args);
                       },
                       [&](const FacadeType::Opaque& t) {
                           if (t.head) names.push_back(*t.head);
                       },
                       [&](const FacadeType::Async& t) {
                           names.push_back(t.op);
                           push(*t.result);
                           push_all(t.rets);
                       },
                       [&](const FacadeType::Option& t) { push(*t.element); },
                       [&](const FacadeType::List& t) { push(*t.element); },
                       [&](const FacadeType::Array& t) { push(*t.element); },
                       [&](const FacadeType::Io& t) { push(*t.value); },
                       [&](const FacadeType::BaseIo& t) { push(*t.value); },
                       [&](const FacadeType::Prod& t) {
                           // The second part is pushed before the first so that the first is
                           // popped and visited first. Below, error is visited before value, a
                           // function's parameters before its result, and an async type's rets
                           // before its result.
                           push(*t.second);
                           push(*t.first);
                       },
                       [&](const FacadeType::Except& t) {
                           push(*t.value);
                           push(*t.error);
                       },
                       [&](const FacadeType::Eio& t) {
                           push(*t.value);
                           push(*t.error);
                       },
                       [&](const FacadeType::Function& t) {
                           push(*t.result);
                           push_all(t.params);
                       },
                       [](const FacadeType::Builtin&) {},
                       [](const FacadeType::Param&) {},
                   },
                   next.kind);
    }
}

std::set<std::string> reachable_declarations(
    const std::vector<driver::TypeDecl>& types, const std::vector<driver::Export>& exports,
    const std::vector<driver::ExternRequirement>& requirements, const SkipDeclaration& skip) {
    std::set<std::string> reachable;
    // With no declarations nothing can be found, so the signatures are not even walked.
    if (types.empty()) return reachable;
    std::unordered_map<std::string_view, const driver::TypeDecl*> by_name;
    // try_emplace keeps the first declaration under a name that is repeated.
    for (const driver::TypeDecl& type : types)
        by_name.try_emplace(type.name, &type);

    std::vector<std::string> work;
    for (const driver::Export& exported : exports)
        collect_signature(exported.params, exported.result, work);
    for (const driver::ExternRequirement& requirement : requirements) {
        if (requirement.facade)
            collect_signature(requirement.facade->params, requirement.facade->result, work);
    }

    while (!work.empty()) {
        // A name is moved out before pop_back, because `work` grows again further down and would
        // otherwise leave it dangling.
        const std::string name = std::move(work.back());
        work.pop_back();
        // Skipped names are dropped before lookup, so a skipped declaration is neither returned
        // nor walked, however often it is reached.
        if (skip && skip(name)) continue;
        const auto found = by_name.find(name);
        // Names that are not declarations of `types` are dropped. A name that is already in
        // `reachable` is not expanded again, which stops a cycle of declarations from looping
        // forever.
        if (found == by_name.end() || !reachable.insert(name).second) continue;
        const driver::TypeDecl& type = *found->second;
        // An opaque declaration is itself included, but its constructors' fields are not followed.
        if (type.opaque) continue;
        for (const driver::CtorDecl& ctor : type.ctors) {
            for (const driver::FieldDecl& field : ctor.fields)
                collect_type_references(field.ty, work);
        }
    }
    return reachable;
}

}  // namespace vorpa::codegen
