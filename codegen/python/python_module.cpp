#include "codegen/python/python_module.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/core/block_writer.h"
#include "codegen/core/program_identity.h"
#include "codegen/core/text_forms.h"
#include "codegen/host/binding_texts.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/host/value_type_analyses.h"
#include "codegen/python/python_identity.h"
#include "codegen/python/python_types.h"

namespace vorpa::codegen::python {
namespace {

using host::TypeParamItem;

// ", " before each item: the continuation of a list already begun.
std::string continued(std::span<const std::string> items) {
    std::string out;
    append_comma_separated(items, out);
    return out;
}

std::vector<std::string> attribute_forms(const PythonNames& names, std::uint32_t count) {
    std::vector<std::string> out = names.type_params.items(TypeParamItem::PythonInitParam, count);
    for (std::string& item : out)
        item.insert(0, "self.");
    return out;
}

// The arguments of the inductive_expr call of declaration `i`: the index, then
// ", self.type_a.expr()" per parameter.
std::string expr_arguments(std::size_t i, const PythonNames& names, std::uint32_t count) {
    std::string out = std::to_string(i);
    for (const std::string& attribute : attribute_forms(names, count))
        out += ", " + attribute + ".expr()";
    return out;
}

// "self.a = a" per parameter, a line each.
std::string assignments(std::span<const std::string> parameters) {
    std::string out;
    for (const std::string& parameter : parameters)
        out += fmt::format("self.{0} = {0}\n", parameter);
    return out;
}

struct TypeWriter {
    SourceWriter& w;
    const GenerateRequest& request;
    const PythonNames& names;
    const std::vector<bool>& nesting;  // by declaration: its values nest without bound

    std::string descriptor(const wire::Type& type) const {
        return python_descriptor(type, DescriptorContext::DescriptorClass, names);
    }

    std::string field_descriptor(std::size_t i, const wire::Type& type) const;
    void constructors(std::size_t i) const;

    void frozen_dataclass(std::string_view class_name, std::string_view base, std::string_view doc,
                          const wire::Ctor& ctor, const PythonConstructor& constructor) const;
    void metadata(std::size_t i) const;
    void extern_type(std::size_t i, const ExternType& extern_type) const;
    void opaque_type(std::size_t i) const;
    void value_type(std::size_t i) const;
    void direct_codec(std::size_t i) const;
};

void TypeWriter::frozen_dataclass(std::string_view class_name, std::string_view base,
                                  std::string_view doc, const wire::Ctor& ctor,
                                  const PythonConstructor& constructor) const {
    const std::size_t count = std::min(ctor.fields.size(), constructor.fields.size());
    std::string fields;
    for (std::size_t j = 0; j < count; ++j) {
        fields += fmt::format("{}: {}\n", constructor.fields[j],
                              python_type_hint(ctor.fields[j].ty, names));
    }
    emit(w, R"(


        @_dataclass(frozen=True)
        class $class$:
            """$doc$"""
            $fields$
    )",
         {{"class",
           base.empty() ? std::string(class_name) : fmt::format("{}({})", class_name, base)},
          {"doc", python_docstring_text(doc)},
          {"fields", fields}});
}

// A field of the declaration's own type at its own type arguments is described by the
// descriptor itself: a new one per value would be made and described again at every level.
std::string TypeWriter::field_descriptor(std::size_t i, const wire::Type& type) const {
    bool own = type.tag == wire::TypeTag::Inductive && type.index == i && type.lean_type.empty();
    for (std::size_t k = 0; own && k < type.parts.size(); ++k) {
        own = type.parts[k].tag == wire::TypeTag::Param && type.parts[k].index == k;
    }
    return own ? "self" : descriptor(type);
}

// The constructors as data, from which vorpa_py.Declared writes and reads values step by step.
void TypeWriter::constructors(std::size_t i) const {
    const PythonType& type = names.types[i];
    const wire::TypeDecl& declaration = request.boundary.table.types[i];
    const std::size_t ctors = std::min(declaration.ctors.size(), type.constructors.size());
    std::string rows;
    for (std::size_t k = 0; k < ctors; ++k) {
        const wire::Ctor& ctor = declaration.ctors[k];
        const PythonConstructor& constructor = type.constructors[k];
        std::vector<std::string> fields;
        for (std::size_t j = 0; j < std::min(ctor.fields.size(), constructor.fields.size()); ++j) {
            fields.push_back(fmt::format("(\"{}\", {})", constructor.fields[j],
                                         field_descriptor(i, ctor.fields[j].ty)));
        }
        rows += fmt::format("({}, ({})),\n", constructor.class_name,
                            comma_list(fields) + (fields.size() == 1 ? "," : ""));
    }
    write_member(w, R"(

        def constructors(self):
            return (
                $rows$
            )
    )",
                 {{"rows", rows}});
}

void TypeWriter::metadata(std::size_t i) const {
    const PythonType& type = names.types[i];
    emit(w, R"(


        $class$.__vorpa_fingerprint__ = $fingerprint$
        $class$.__vorpa_descriptor__ = staticmethod($descriptor$)
    )",
         {{"class", type.class_name},
          {"fingerprint", json_string_literal(request.boundary.types[i].fingerprint)},
          {"descriptor", type.descriptor}});
}

void TypeWriter::extern_type(std::size_t i, const ExternType& extern_type) const {
    const PythonType& type = names.types[i];
    const std::uint32_t params = request.boundary.table.types[i].params;
    const std::vector<std::string> parameters =
        names.type_params.items(TypeParamItem::PythonInitParam, params);
    // The class qualified by the package's alias is the part before the last ".".
    const std::string provider = type.class_name;
    emit(w, R"(


        class $descriptor_class$(vorpa_py.Type):
            """Lean's $lean_name$, provided by $package$."""

            def __init__(self$parameters$):
                $assignments$
                self._provided = $provider$.__vorpa_descriptor__($attributes$)

            @property
            def deep(self):
                return self._provided.deep

            def expr(self):
                return vorpa_py.inductive_expr($expr_arguments$)

            def encode(self, w, v):
                self._provided.encode(w, v)

            def decode(self, r):
                return self._provided.decode(r)

            def write(self, w, v):
                return self._provided.write(w, v)

            def read(self, r):
                return self._provided.read(r)


        def $descriptor$($parameter_list$):
            return $descriptor_class$($parameter_list$)
    )",
         {{"descriptor_class", type.descriptor_class},
          {"lean_name", python_docstring_text(request.boundary.types[i].lean_name)},
          {"package", python_docstring_text(extern_type.package)},
          {"parameters", continued(parameters)},
          {"assignments", assignments(parameters)},
          {"provider", provider},
          {"attributes", comma_list(attribute_forms(names, params))},
          {"expr_arguments", expr_arguments(i, names, params)},
          {"descriptor", type.descriptor},
          {"parameter_list", comma_list(parameters)}});
}

void TypeWriter::opaque_type(std::size_t i) const {
    const PythonType& type = names.types[i];
    const std::string lean_name = python_docstring_text(request.boundary.types[i].lean_name);
    emit(w, R"(


        class $class$(vorpa_py.Opaque):
            """$doc$"""

            __slots__ = ()


        class $descriptor_class$(vorpa_py.Type):
            def __init__(self, lean_type=None):
                self._lean_type = lean_type

            def expr(self):
                return vorpa_py.inductive_expr($index$)

            def encode(self, w, v):
                if not isinstance(v, $class$):
                    raise vorpa_py.MalformedError(f"{v!r} is not a $lean_fstring$")
                v.check_held(self._lean_type)
                w.u64(v.handle(w.taken))

            def decode(self, r):
                return $class$(r.u64(), self._lean_type)


        def $descriptor$(lean_type=None) -> vorpa_py.Type[$class$]:
            """Describes $lean_name$ (at the Lean type `lean_type`, an instance of it) for polymorphic functions."""
            return $descriptor_class$(lean_type)
    )",
         {{"class", type.class_name},
          {"doc", host::held_by_handle_doc(lean_name)},
          {"lean_name", lean_name},
          {"descriptor_class", type.descriptor_class},
          {"index", std::to_string(i)},
          {"lean_fstring", python_fstring_text(request.boundary.types[i].lean_name)},
          {"descriptor", type.descriptor}});
    metadata(i);
}

void TypeWriter::value_type(std::size_t i) const {
    const PythonType& type = names.types[i];
    const wire::TypeDecl& declaration = request.boundary.table.types[i];
    const std::string& lean_name = request.boundary.types[i].lean_name;
    const std::uint32_t params = declaration.params;
    const std::vector<std::string> letters = names.type_params.items(TypeParamItem::Name, params);
    const std::vector<std::string> parameters =
        names.type_params.items(TypeParamItem::PythonInitParam, params);
    const std::string generic =
        params > 0 ? fmt::format("_t.Generic[{}]", comma_list(letters)) : "";
    const std::string value_class =
        params > 0 ? fmt::format("{}[{}]", type.class_name, comma_list(letters)) : type.class_name;
    const std::size_t ctors = std::min(declaration.ctors.size(), type.constructors.size());

    if (declaration.ctors.size() != 1) {
        std::vector<std::string> classes;
        for (std::size_t k = 0; k < ctors; ++k)
            classes.push_back(type.constructors[k].class_name);
        emit(w, R"(


            class $class$:
                """Lean's $lean_name$: one of $classes$."""

                __slots__ = ()
        )",
             {{"class",
               generic.empty() ? type.class_name : fmt::format("{}({})", type.class_name, generic)},
              {"lean_name", python_docstring_text(lean_name)},
              {"classes", comma_list(classes)}});
        for (std::size_t k = 0; k < ctors; ++k) {
            frozen_dataclass(type.constructors[k].class_name, value_class,
                             fmt::format("Lean's {}.", declaration.ctors[k].name),
                             declaration.ctors[k], type.constructors[k]);
        }
    } else {
        frozen_dataclass(type.class_name, generic, fmt::format("Lean's {}.", lean_name),
                         declaration.ctors[0], type.constructors[0]);
    }

    // A recursive type is written and read by vorpa_py.Declared's loop; a generic one writes and
    // reads its own values but steps in that loop where a type argument nests without bound.
    const bool nests = i < nesting.size() && nesting[i];
    const bool declared = nests || params > 0;
    emit(w, R"(


        class $descriptor_class$(vorpa_py.$base$):
    )",
         {{"descriptor_class", type.descriptor_class}, {"base", declared ? "Declared" : "Type"}});
    if (declared) {
        write_member(w, R"(
            lean = $lean$
            $deep$
            $trivial$

        )",
                     {{"lean", json_string_literal(lean_name)},
                      {"deep", nests ? "deep = True" : ""},
                      {"trivial", declaration.trivial ? "trivial = True" : ""}});
    }
    if (params > 0) {
        write_member(
            w, R"(
            def __init__(self, $parameters$):
                $assignments$

        )",
            {{"parameters", comma_list(parameters)}, {"assignments", assignments(parameters)}});
        if (!nests) {
            std::vector<std::string> deep_arguments;
            for (const std::string& attribute : attribute_forms(names, params))
                deep_arguments.push_back(attribute + ".deep");
            write_member(w, R"(
                @property
                def deep(self):
                    return $deep$

            )",
                         {{"deep", fmt::format("{}", fmt::join(deep_arguments, " or "))}});
        }
    }
    write_member(w, R"(
        def expr(self):
            return vorpa_py.inductive_expr($expr_arguments$)
    )",
                 {{"expr_arguments", expr_arguments(i, names, params)}});
    if (declared) constructors(i);
    if (!nests) direct_codec(i);
    emit(w, R"(


        def $descriptor$($descriptor_parameters$) -> vorpa_py.Type[$value_class$]:
            """Describes $lean_name$ for polymorphic functions."""
            return $descriptor_class$($parameters$)
    )",
         {{"descriptor", type.descriptor},
          {"descriptor_parameters",
           comma_list(names.type_params.items(TypeParamItem::PythonDescriptorParam, params))},
          {"value_class", value_class},
          {"lean_name", python_docstring_text(lean_name)},
          {"descriptor_class", type.descriptor_class},
          {"parameters", comma_list(parameters)}});
    metadata(i);
}

void TypeWriter::direct_codec(std::size_t i) const {
    const PythonType& type = names.types[i];
    const wire::TypeDecl& declaration = request.boundary.table.types[i];
    const std::string& lean_name = request.boundary.types[i].lean_name;
    const std::size_t ctors = std::min(declaration.ctors.size(), type.constructors.size());
    const auto decoded_fields = [&](std::size_t k) {
        return comma_list(host::type_items(host::TypeItem::PythonDecodedField,
                                           std::span(declaration.ctors[k].fields),
                                           [&](const wire::Type& t) { return descriptor(t); }));
    };
    const std::string not_a =
        fmt::format("raise vorpa_py.MalformedError(f\"{{v!r}} is not a {}\")\n",
                    python_fstring_text(lean_name));
    // A type without constructors has no value to write.
    std::string encode = ctors == 0 ? not_a : "";
    for (std::size_t k = 0; k < ctors; ++k) {
        const wire::Ctor& ctor = declaration.ctors[k];
        const PythonConstructor& constructor = type.constructors[k];
        const std::size_t count = std::min(ctor.fields.size(), constructor.fields.size());
        // A refused field names itself on the way out (vorpa_py.at).
        std::string fields;
        for (std::size_t j = 0; j < count; ++j) {
            fields += block_text(
                R"(
                try:
                    $descriptor$.encode(w, v.$field$)
                except vorpa_py.REFUSED as error:
                    raise vorpa_py.at(error, ".$field$")
            )",
                {{"descriptor", descriptor(ctor.fields[j].ty)}, {"field", constructor.fields[j]}});
        }
        encode += block_text(R"(
            $keyword$ isinstance(v, $class$):
                $tag$
                $fields$
        )",
                             {{"keyword", k == 0 ? "if" : "elif"},
                              {"class", constructor.class_name},
                              {"tag", declaration.trivial ? "" : fmt::format("w.u32({})", k)},
                              {"fields", fields}});
    }
    if (ctors > 0) encode += "else:\n    " + not_a;

    std::string decode;
    if (declaration.trivial && ctors > 0) {
        decode = fmt::format("return {}({})\n", type.constructors[0].class_name, decoded_fields(0));
    } else {
        decode = "c = r.u32()\n";
        for (std::size_t k = 0; k < ctors; ++k) {
            decode += block_text(R"(
                if c == $index$:
                    return $class$($fields$)
            )",
                                 {{"index", std::to_string(k)},
                                  {"class", type.constructors[k].class_name},
                                  {"fields", decoded_fields(k)}});
        }
        decode += fmt::format("raise vorpa_py.MalformedError(f\"constructor index {{c}} of {}\")\n",
                              python_fstring_text(lean_name));
    }
    write_member(w, R"(

        def encode(self, w, v):
            $encode$

        def decode(self, r):
            $decode$
    )",
                 {{"encode", encode}, {"decode", decode}});
}

void write_preamble(SourceWriter& w, const GenerateRequest& request, const ImportAliases& imports) {
    const std::string& version = request.runtime.version;
    std::string aliases;
    for (const auto& [package, alias] : imports)
        aliases += fmt::format("import {} as {}\n", package, alias);
    emit(w, R"(
        """The Lean program $program$ (generated by vorpa $version$ from Lean $lean_version$). Do not edit."""

        from __future__ import annotations

        import os as _os
        import sys as _sys
        import typing as _t
        from dataclasses import dataclass as _dataclass

        import vorpa_py
        $imports$

        if vorpa_py.__version__ != $version_literal$:
            raise ImportError(f"this package needs vorpa_py $version_fstring$, not {vorpa_py.__version__}")


        def _library() -> str:
            name = {"win32": "$id$_lean.dll", "darwin": "lib$id$_lean.dylib"}.get(_sys.platform, "lib$id$_lean.so")
            for directory in __path__:
                path = _os.path.join(directory, name)
                if _os.path.isfile(path):
                    return path
            raise ImportError(f"the compiled program {name} is in none of {list(__path__)}: install the package with pip")


        _program = vorpa_py.Program(_library(), $types_symbol$, $identity_symbol$, $identity$)
    )",
         {{"program", python_docstring_text(request.program.name)},
          {"version", version},
          {"lean_version", python_docstring_text(request.program.lean_version)},
          {"imports", aliases},
          {"version_literal", json_string_literal(version)},
          {"version_fstring", python_fstring_text(version)},
          {"id", request.boundary.id},
          {"types_symbol", json_string_literal(request.boundary.types_symbol)},
          {"identity_symbol", json_string_literal(python_identity_symbol(request))},
          {"identity", json_string_literal(program_identity(request.program_files))}});
}

void write_type_variables(SourceWriter& w, const Boundary& boundary, const PythonNames& names) {
    std::uint32_t count = 0;
    for (const wire::TypeDecl& declaration : boundary.table.types)
        count = std::max(count, declaration.params);
    for (const Function& function : boundary.functions)
        count = std::max(count, static_cast<std::uint32_t>(function.type_params.size()));
    if (count == 0) return;
    w.line("");
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::string letter = names.type_params.name(k);
        w.line(fmt::format("{0} = _t.TypeVar(\"{0}\")", letter));
    }
}

void write_layout_checks(SourceWriter& w, const GenerateRequest& request, const PythonNames& names,
                         const ExternTypeBindings& extern_types) {
    for (const auto& [i, extern_type] : extern_types) {
        const NamedType& type = request.boundary.types[i];
        emit(w, R"(

            if $class$.__vorpa_fingerprint__ != $fingerprint$:
                raise ImportError($message$)
        )",
             {{"class", names.types[i].class_name},
              {"fingerprint", json_string_literal(type.fingerprint)},
              {"message", json_string_literal(host::layout_mismatch_message(
                              type.lean_name, extern_type->package))}});
    }
}

// Removes the trailing white space and ends the text with one line feed.
std::string finished(std::string text) {
    const auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back())))
        text.pop_back();
    text += '\n';
    return text;
}

}  // namespace

void write_member(SourceWriter& w, std::string_view block, Holes holes) {
    BlockWriter(w.out, "    ", 1).emit(block, holes);
}

std::string python_docstring_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string python_fstring_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : python_docstring_text(text)) {
        out += c;
        if (c == '{' || c == '}') out += c;
    }
    return out;
}

std::string write_python_module(const GenerateRequest& request, const PythonNaming& naming,
                                const ExternTypeBindings& extern_types) {
    SourceWriter w;
    const PythonNames& names = naming.names;
    write_preamble(w, request, naming.imports);
    write_type_variables(w, request.boundary, names);
    write_layout_checks(w, request, names, extern_types);
    const std::vector<bool> nesting = host::unbounded_nesting_flags(request.boundary.table.types);
    const TypeWriter types{w, request, names, nesting};
    const std::size_t count = std::min(request.boundary.types.size(), names.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto bound = extern_types.find(i); bound != extern_types.end()) {
            types.extern_type(i, *bound->second);
        } else if (request.boundary.types[i].opaque) {
            types.opaque_type(i);
        } else {
            types.value_type(i);
        }
    }
    write_python_calls(w, ModuleInput{request, names});
    return finished(std::move(w.out));
}

}  // namespace vorpa::codegen::python
