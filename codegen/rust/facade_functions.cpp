/*
 * Builds the Rust function of each export and, for exports that return an async program, the
 * handler trait of its operation type, as text placed into the facade tree. write_facade_function
 * looks up the export's placement. call_parts then turns each runtime parameter into a Rust
 * parameter, a conversion into a Lean value and a call argument. The body initialises `__vrp`,
 * calls the compiled declaration's mangled symbol, releases borrowed arguments and converts the
 * result. Async exports instead wrap the result in an AsyncProgram that a loop drives by answering
 * each pending operation through the handler, whose trait is memoised in placement.handlers.
 */
#include "codegen/rust/facade_functions.h"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/names.h"
#include "codegen/rust/facade_type_expr.h"
#include "codegen/rust/facade_types.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"

namespace vorpa::codegen::rust {
namespace {

using T = driver::FacadeType;
using Result = std::expected<void, error::CodegenError>;

// Turns a Lean parameter name into a Rust local that is unique within one function. An empty name
// becomes `arg`. A keyword, the `rt` alias the body imports, or a name starting with "__" (the
// prefix of generated locals such as `__p0`, `__r` and `__handler`) gets a trailing underscore.
// Numbering against `used` then keeps repeated names apart.
std::string parameter_name(std::string_view facade_name, std::set<std::string>& used) {
    std::string base =
        without_raw_prefix(rust_snake_identifier(facade_name.empty() ? "arg" : facade_name));
    if (is_rust_keyword(base) || base == "rt" || (base.size() >= 2 && base.starts_with("__")))
        base += "_";
    std::string name =
        numbered_name(base, "_", [&](const std::string& n) { return used.contains(n); });
    used.insert(name);
    return name;
}

// The pieces of a call of the compiled declaration from the facade.
struct CallParts {
    // declarations are the facade's `name: Type` parameters, bindings convert each into a `__pI`
    // compiled value, arguments are what the compiled call receives in order, and releases
    // decrement borrowed objects after the call.
    std::vector<std::string> declarations, bindings, arguments, releases;
};

// Walks the export's parameters by position alongside the compiled ones, so the caller must first
// check that both lists have the same length. A parameter that is not a FacadeParam::Value becomes
// no Rust parameter; it is passed as `rt::lean_box(0)` unless it is compiled as Void, which takes
// no argument. The `__pI` index counts all parameters, so `(α : Type) (x : Nat)` binds only `__p1`
// and passes `rt::lean_box(0), __p1`.
std::expected<CallParts, error::CodegenError> call_parts(
    FacadePlacement& placement, const driver::Export& export_, const bir::Declaration& declaration,
    std::size_t depth, const std::vector<std::string>& generics, const std::string& backend) {
    CallParts parts;
    std::set<std::string> used;
    for (std::size_t i = 0; i < export_.params.size(); ++i) {
        const bir::Param& compiled = declaration.params[i];
        const auto* value = std::get_if<driver::FacadeParam::Value>(&export_.params[i].kind);
        if (value == nullptr) {
            if (compiled.ty != bir::IrType::Void) parts.arguments.push_back("rt::lean_box(0)");
            continue;
        }
        // A runtime value must compile to a concrete IR type; Erased or Void would leave nothing
        // to convert it into.
        if (compiled.ty == bir::IrType::Erased || compiled.ty == bir::IrType::Void) {
            return std::unexpected(
                error::internal_error(fmt::format("{}: a runtime parameter is compiled as {}",
                                                  export_.name, bir::printed_name(compiled.ty))));
        }
        const std::string name = parameter_name(value->name, used);
        VORPA_TRY_ASSIGN(rust_type, facade_rust_type(placement, value->ty, depth, generics,
                                                     export_.type_params));
        parts.declarations.push_back(fmt::format("{}: {}", name, rust_type));
        parts.bindings.push_back(fmt::format("let __p{}: {} = {};", i, ir_rust_type(compiled.ty),
                                             into_lean_expr(compiled.ty, name, backend)));
        parts.arguments.push_back(fmt::format("__p{}", i));
        // The compiled code only borrows such a boxed argument, so the facade releases its
        // converted object once the call returns; unboxed scalars need no release.
        if (!bir::is_unboxed(compiled.ty) && compiled.borrow)
            parts.releases.push_back(
                fmt::format("::vorpa::__facade::dec::<{}>(__p{});", backend, i));
    }
    return parts;
}

// For generics `A`, `B` and backend `Bk` this gives `<A: ::vorpa::LeanType<Bk>, B:
// ::vorpa::LeanType<Bk>>`; with no generics it gives an empty string, so no angle brackets appear.
std::string generic_list(const std::vector<std::string>& generics, const std::string& backend) {
    std::vector<std::string> bounded;
    for (const std::string& name : generics)
        bounded.push_back(fmt::format("{}: ::vorpa::LeanType<{}>", name, backend));
    return bounded.empty() ? "" : fmt::format("<{}>", fmt::join(bounded, ", "));
}

// Builds the expression that turns the raw result `__r` into the facade value. An IO result must
// be an object and is unpacked by take_io; an EIO result goes through take_eio, whose type
// arguments put the value before the error. Every other result is converted with `take` set,
// because the facade owns the returned object.
std::expected<std::string, error::CodegenError> sync_result(
    FacadePlacement& placement, const driver::Export& export_, const bir::Declaration& declaration,
    std::size_t depth, const std::vector<std::string>& generics, const std::string& backend,
    const std::string& result_type) {
    if (const auto* io = std::get_if<T::Io>(&export_.result.kind)) {
        if (bir::is_unboxed(declaration.result))
            return std::unexpected(error::internal_error(
                fmt::format("{}: IO result compiled as a scalar", export_.name)));
        VORPA_TRY_ASSIGN(
            value, facade_rust_type(placement, *io->value, depth, generics, export_.type_params));
        return fmt::format("::vorpa::__facade::take_io::<{}, {}>(__r)", backend, value);
    }
    if (const auto* eio = std::get_if<T::Eio>(&export_.result.kind)) {
        VORPA_TRY_ASSIGN(
            error, facade_rust_type(placement, *eio->error, depth, generics, export_.type_params));
        VORPA_TRY_ASSIGN(
            value, facade_rust_type(placement, *eio->value, depth, generics, export_.type_params));
        return fmt::format("::vorpa::__facade::take_eio::<{}, {}, {}>(__r)", backend, value, error);
    }
    return from_lean_expr(declaration.result, result_type, "__r", true, backend);
}

// Returns the handler trait of the operation type, generating it on the first request and reusing
// the placement.handlers entry afterwards. The operation type must be described and must have one
// answer type per constructor. The trait is named `<TypeName>Handler` and goes in the type's
// module; each constructor becomes a method named after the last component of its Lean name,
// numbered when two such names meet. On failure neither text nor entry is stored.
std::expected<const AsyncHandler*, error::CodegenError> handler_trait(FacadePlacement& placement,
                                                                      FacadeTree& tree,
                                                                      const T::Async& async) {
    if (const auto found = placement.handlers.find(async.op); found != placement.handlers.end())
        return &found->second;
    const auto type_found = placement.types.find(async.op);
    if (type_found == placement.types.end())
        return std::unexpected(
            error::internal_error(fmt::format("the operation type {} is not described", async.op)));
    const driver::TypeDecl& op = *type_found->second;
    if (async.rets.size() != op.ctors.size())
        return std::unexpected(error::internal_error(
            fmt::format("{} answers for the operations of {}", async.rets.size(), async.op)));
    VORPA_TRY_ASSIGN(item, lookup_placement(placement, async.op));
    const std::vector<std::string>& path = (item)->module_path;
    const std::string trait_name = without_raw_prefix((item)->name) + "Handler";
    // Checked against every placed item, since an item of the same module and name would clash
    // with the trait in Rust.
    for (const auto& [name, other] : placement.placements) {
        if (other.module_path == path && other.name == trait_name)
            return std::unexpected(error::configuration(fmt::format(
                "the handler trait of the async facility over {} would be named `{}`, which a "
                "generated item of the same module already is: rename the Lean declaration",
                async.op, trait_name)));
    }
    AsyncHandler handler{path, trait_name, {}};
    for (const driver::CtorDecl& ctor : op.ctors) {
        handler.methods.push_back(
            numbered_name(rust_snake_identifier(lean_name_components(ctor.name).back()), "",
                          [&](const std::string& n) {
                              return std::find(handler.methods.begin(), handler.methods.end(), n) !=
                                     handler.methods.end();
                          }));
    }

    SourceWriter writer;
    writer.line(fmt::format(
        "/// Performs the operations of the async facility over `{}`: a method per constructor,",
        rust_comment_text(async.op)));
    writer.line(
        "/// answering it. An async function asks a handler for each operation its program "
        "waits for; a");
    writer.line("/// method's error abandons the program, and the function returns it.");
    writer.open(fmt::format("pub trait {} {{", trait_name));
    writer.line("/// What a method fails with.");
    writer.line("type Error;");
    const std::size_t depth = path.size();
    for (std::size_t c = 0; c < op.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = op.ctors[c];
        auto field_types = facade_field_types(placement, ctor.fields, depth, {}, {}, op.name);
        if (!field_types) return std::unexpected(field_types.error());
        // Parameters take the usable field names when there are any, and `x0`, `x1`, ...
        // otherwise.
        const auto names = usable_field_names(ctor.fields, op.structure);
        std::vector<std::string> params;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f)
            params.push_back(fmt::format("{}: {}", names ? (*names)[f] : fmt::format("x{}", f),
                                         (*field_types)[f]));
        auto answer = facade_rust_type(placement, async.rets[c], depth, {});
        if (!answer) return std::unexpected(answer.error());
        writer.line(fmt::format("/// Performs `{}`.", rust_comment_text(ctor.name)));
        // Each method returns a future of Result<answer, Self::Error>, so an implementation may
        // await, and the async function returns its error type.
        writer.line(fmt::format(
            "fn {}(&self{}{}) -> impl ::core::future::Future<Output = "
            "::core::result::Result<{}, Self::Error>>;",
            handler.methods[c], params.empty() ? "" : ", ", fmt::join(params, ", "), *answer));
    }
    writer.close("}");
    writer.line("");
    add_to_facade_tree(tree, path, std::move(writer.out));
    return &placement.handlers.emplace(async.op, std::move(handler)).first->second;
}

// Emits `pub async fn NAME<__H: Handler, generics...>(__handler: &__H, params...)`. The body calls
// the compiled declaration once to get the program object and wraps it in AsyncProgram. A loop
// then returns Ok with the value once the program is done. Until then it matches the pending
// operation by constructor, awaits the handler method with the constructor's fields and resumes
// the program with the answer. A handler error leaves through `?`.
Result write_async_function(FacadePlacement& placement, FacadeTree& tree,
                            const driver::Export& export_, const bir::Declaration& declaration,
                            const T::Async& async, const ItemPlacement& item,
                            const std::vector<std::string>& generics, CallParts parts,
                            SourceWriter& writer) {
    if (bir::is_unboxed(declaration.result))
        return std::unexpected(error::internal_error(
            fmt::format("{}: an async program compiled as a scalar", export_.name)));
    VORPA_TRY_ASSIGN(handler, handler_trait(placement, tree, async));
    const std::size_t depth = item.module_path.size();
    const std::string backend = backend_type(placement, depth);
    VORPA_TRY_ASSIGN(
        result, facade_rust_type(placement, *async.result, depth, generics, export_.type_params));
    VORPA_TRY_ASSIGN(op_item, lookup_placement(placement, async.op));
    const std::string op_path = relative_item_path((op_item)->module_path, (op_item)->name, depth);
    // handler_trait has succeeded, which requires the operation type to be in placement.types, so
    // this lookup cannot miss.
    const driver::TypeDecl& op = *placement.types.find(async.op)->second;

    std::vector<std::string> generic_entries{fmt::format(
        "__H: {}", relative_item_path((handler)->module_path, (handler)->trait_name, depth))};
    for (const std::string& name : generics)
        generic_entries.push_back(fmt::format("{}: ::vorpa::LeanType<{}>", name, backend));
    // Lean parameters never start with "__", so the handler meets none of them.
    std::vector<std::string> params{"__handler: &__H"};
    params.insert(params.end(), parts.declarations.begin(), parts.declarations.end());
    // `__vrp` sits at the facade root, so it is reached through one `super::` per module level of
    // the function.
    const std::string module = super_prefix(depth) + "__vrp";

    // The arms first: their answer types may fail.
    std::vector<std::string> variants = variant_names(op.ctors);
    std::vector<std::vector<std::string>> arms;
    for (std::size_t c = 0; c < op.ctors.size(); ++c) {
        const driver::CtorDecl& ctor = op.ctors[c];
        VORPA_TRY_ASSIGN(answer, facade_rust_type(placement, async.rets[c], depth, generics,
                                                  export_.type_params));
        // A single-constructor operation type is matched by its type path itself, a
        // multi-constructor one by `TypePath::Variant`.
        const std::string path =
            op.ctors.size() == 1 ? op_path : fmt::format("{}::{}", op_path, variants[c]);
        const auto names = usable_field_names(ctor.fields, op.structure);
        std::vector<std::string> bindings, args;
        for (std::size_t f = 0; f < ctor.fields.size(); ++f) {
            bindings.push_back(names ? fmt::format("{}: __f{}", (*names)[f], f)
                                     : fmt::format("__f{}", f));
            args.push_back(fmt::format("__f{}", f));
        }
        // Named fields bind as `{ name: __f0, ... }` and positional ones as `(__f0, ...)`, while a
        // field-less constructor is the bare path. In every case the handler receives `__f0, __f1,
        // ...` in field order.
        const std::string pattern =
            ctor.fields.empty() ? path
            : names             ? fmt::format("{} {{ {} }}", path, fmt::join(bindings, ", "))
                                : fmt::format("{}({})", path, fmt::join(bindings, ", "));
        arms.push_back({
            fmt::format("{} => {{", pattern),
            fmt::format("let __a: {} = __handler.{}({}).await?;", answer, (handler)->methods[c],
                        fmt::join(args, ", ")),
            fmt::format("unsafe {{ __program.resume::<{}>(__a) }};", answer),
        });
    }

    writer.line("#[allow(unused_imports, unused_unsafe, clippy::all)]");
    writer.open(fmt::format("pub async fn {}<{}>({}) -> ::core::result::Result<{}, __H::Error> {{",
                            item.name, fmt::join(generic_entries, ", "), fmt::join(params, ", "),
                            result));
    writer.line("use ::vorpa::__runtime::{self as rt, Obj};");
    // The initial program is built in its own block: the bindings convert the arguments, the
    // compiled declaration returns the program object, borrowed arguments are released, and
    // AsyncProgram::new takes over `__r`.
    writer.open("let mut __program = {");
    writer.line(fmt::format("{}::__initialize();", module));
    writer.open("unsafe {");
    for (const std::string& line : parts.bindings)
        writer.line(line);
    writer.line(fmt::format("let __r: Obj = {}::{}({});", module, mangle_c_symbol(declaration.name),
                            fmt::join(parts.arguments, ", ")));
    for (const std::string& line : parts.releases)
        writer.line(line);
    writer.line(fmt::format("::vorpa::__facade::AsyncProgram::<{}>::new(__r)", backend));
    writer.close("}");
    writer.close("};");
    writer.open("loop {");
    writer.open("if __program.is_done() {");
    writer.line(fmt::format(
        "return ::core::result::Result::Ok(unsafe {{ __program.value::<{}>() }});", result));
    writer.close("}");
    writer.open(fmt::format("match unsafe {{ __program.operation::<{}>() }} {{", op_path));
    for (const std::vector<std::string>& arm : arms) {
        writer.open(arm[0]);
        writer.line(arm[1]);
        writer.line(arm[2]);
        writer.close("}");
    }
    writer.close("}");
    writer.close("}");
    writer.close("}");
    writer.line("");
    return {};
}

}  // namespace

std::vector<std::string> export_doc_lines(const driver::Export& export_,
                                          const std::optional<std::string>& source) {
    std::vector<std::string> lines{
        rust_comment_text(fmt::format("Lean: `{} : {}`", export_.name, export_.lean_type))};
    if (source) {
        lines.emplace_back();
        lines.push_back(rust_comment_text(fmt::format("Source: {}", *source)));
    }
    return lines;
}

// Picks the facade converter by compiled IR type. UInt8 and UInt16 share to_small and narrow its
// result with a cast: for UInt8, `x` and backend `Bk` the text is
// `::vorpa::__facade::to_small::<Bk, _>(x) as u8`. Any other type, boxed ones included, becomes an
// object through to_object, and the `_` leaves the source type to Rust inference.
std::string into_lean_expr(bir::IrType type, std::string_view expression,
                           std::string_view backend) {
    switch (type) {
        case bir::IrType::Float:
            return fmt::format("::vorpa::__facade::to_f64::<{}, _>({})", backend, expression);
        case bir::IrType::Float32:
            return fmt::format("::vorpa::__facade::to_f32::<{}, _>({})", backend, expression);
        case bir::IrType::UInt8:
            return fmt::format("::vorpa::__facade::to_small::<{}, _>({}) as u8", backend,
                               expression);
        case bir::IrType::UInt16:
            return fmt::format("::vorpa::__facade::to_small::<{}, _>({}) as u16", backend,
                               expression);
        case bir::IrType::UInt32:
            return fmt::format("::vorpa::__facade::to_u32::<{}, _>({})", backend, expression);
        case bir::IrType::UInt64:
            return fmt::format("::vorpa::__facade::to_u64::<{}, _>({})", backend, expression);
        case bir::IrType::USize:
            return fmt::format("::vorpa::__facade::to_usize::<{}, _>({})", backend, expression);
        default:
            return fmt::format("::vorpa::__facade::to_object::<{}, _>({})", backend, expression);
    }
}

// Mirrors into_lean_expr, with the target type named explicitly. UInt8 and UInt16 are widened with
// `as usize` before from_small: for UInt8, target `u8`, expression `__r` and backend `Bk` the text
// is `::vorpa::__facade::from_small::<Bk, u8>(__r as usize)`. Objects go through take when `take`
// is set and through from_object otherwise.
std::string from_lean_expr(bir::IrType type, std::string_view rust_type,
                           std::string_view expression, bool take, std::string_view backend) {
    const auto convert = [&](std::string_view function, std::string_view suffix = "") {
        return fmt::format("::vorpa::__facade::{}::<{}, {}>({}{})", function, backend, rust_type,
                           expression, suffix);
    };
    switch (type) {
        case bir::IrType::Float:
            return convert("from_f64");
        case bir::IrType::Float32:
            return convert("from_f32");
        case bir::IrType::UInt8:
        case bir::IrType::UInt16:
            return convert("from_small", " as usize");
        case bir::IrType::UInt32:
            return convert("from_u32");
        case bir::IrType::UInt64:
            return convert("from_u64");
        case bir::IrType::USize:
            return convert("from_usize");
        default:
            return convert(take ? "take" : "from_object");
    }
}

// Writes the whole function into its own writer and adds it to the tree only at the end, so an
// error in any step drops the export's text; a handler trait already made for an async export
// stays. The parameter counts are compared before call_parts runs, because it indexes compiled
// parameters by facade position.
std::expected<void, error::CodegenError> write_facade_function(
    FacadePlacement& placement, FacadeTree& tree, const driver::Export& export_,
    const bir::Declaration& declaration, const std::vector<std::string>& doc_lines) {
    VORPA_TRY_ASSIGN(item, lookup_placement(placement, export_.name));
    const std::vector<std::string> generics =
        type_param_names(export_.type_params, placement.type_names);
    if (export_.params.size() != declaration.params.size())
        return std::unexpected(error::internal_error(
            fmt::format("facade of {} has {} parameters for {} compiled parameters", export_.name,
                        export_.params.size(), declaration.params.size())));
    SourceWriter writer;
    // The shaping options can switch doc lines off per export; the function itself is still
    // written.
    if (!placement.shaping.disable_comments(export_.name)) {
        for (const std::string& line : doc_lines)
            writer.line(fmt::format("/// {}", line));
    }
    // The depth is the number of modules the function sits in, used to climb back to the root for
    // `__vrp` and for other items' paths.
    const std::size_t depth = (item)->module_path.size();
    const std::string backend = backend_type(placement, depth);
    VORPA_TRY_ASSIGN(parts, call_parts(placement, export_, declaration, depth, generics, backend));

    if (const auto* async = std::get_if<T::Async>(&export_.result.kind)) {
        if (auto written = write_async_function(placement, tree, export_, declaration, *async,
                                                *item, generics, std::move(parts), writer);
            !written)
            return written;
    } else {
        // The return type and the conversion expression are both computed before any body line is
        // written, so a failure leaves no half-written function.
        VORPA_TRY_ASSIGN(result_type, returned_rust_type(placement, export_.result, depth, generics,
                                                         export_.type_params));
        VORPA_TRY_ASSIGN(result, sync_result(placement, export_, declaration, depth, generics,
                                             backend, result_type));
        const std::string module = super_prefix(depth) + "__vrp";
        writer.line("#[allow(unused_imports, unused_unsafe, clippy::all)]");
        writer.open(fmt::format("pub fn {}{}({}) -> {} {{", (item)->name,
                                generic_list(generics, backend),
                                fmt::join(parts.declarations, ", "), result_type));
        writer.line("use ::vorpa::__runtime::{self as rt, Obj};");
        writer.line(fmt::format("{}::__initialize();", module));
        writer.open("unsafe {");
        for (const std::string& line : parts.bindings)
            writer.line(line);
        // `__r` keeps the compiled declaration's raw IR type. The converted result written next is
        // the tail expression of the unsafe block and so the function's value.
        writer.line(fmt::format("let __r: {} = {}::{}({});", ir_rust_type(declaration.result),
                                module, mangle_c_symbol(declaration.name),
                                fmt::join(parts.arguments, ", ")));
        for (const std::string& line : parts.releases)
            writer.line(line);
        writer.line(result);
        writer.close("}");
        writer.close("}");
        writer.line("");
    }
    add_to_facade_tree(tree, (item)->module_path, std::move(writer.out));
    return {};
}

}  // namespace vorpa::codegen::rust
