#include "codegen/python/python_module.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/core/text_forms.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/type_param_names.h"
#include "codegen/python/python_identity.h"
#include "codegen/python/python_nesting.h"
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

// The descriptor arguments of an inductive_expr call: ", self.type_a.expr()" per parameter.
std::string expr_arguments(const PythonNames& names, std::uint32_t count) {
    std::string out;
    for (const std::string& attribute : attribute_forms(names, count))
        out += ", " + attribute + ".expr()";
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
    w.line("");
    w.line("");
    w.line("@_dataclass(frozen=True)");
    w.line(base.empty() ? fmt::format("class {}:", class_name)
                        : fmt::format("class {}({}):", class_name, base));
    w.line(fmt::format("    \"\"\"{}\"\"\"", python_docstring_text(doc)));
    const std::size_t fields = std::min(ctor.fields.size(), constructor.fields.size());
    for (std::size_t j = 0; j < fields; ++j) {
        w.line(fmt::format("    {}: {}", constructor.fields[j],
                           python_type_hint(ctor.fields[j].ty, names)));
    }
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
    w.line("");
    w.line("    def constructors(self):");
    w.line("        return (");
    for (std::size_t k = 0; k < ctors; ++k) {
        const wire::Ctor& ctor = declaration.ctors[k];
        const PythonConstructor& constructor = type.constructors[k];
        std::vector<std::string> fields;
        for (std::size_t j = 0; j < std::min(ctor.fields.size(), constructor.fields.size()); ++j) {
            fields.push_back(fmt::format("(\"{}\", {})", constructor.fields[j],
                                         field_descriptor(i, ctor.fields[j].ty)));
        }
        w.line(fmt::format("            ({}, ({})),", constructor.class_name,
                           comma_list(fields) + (fields.size() == 1 ? "," : "")));
    }
    w.line("        )");
}

void TypeWriter::metadata(std::size_t i) const {
    const PythonType& type = names.types[i];
    w.line("");
    w.line("");
    w.line(fmt::format("{}.__vorpa_fingerprint__ = {}", type.class_name,
                       json_string_literal(request.boundary.types[i].fingerprint)));
    w.line(fmt::format("{}.__vorpa_descriptor__ = staticmethod({})", type.class_name,
                       type.descriptor));
}

void TypeWriter::extern_type(std::size_t i, const ExternType& extern_type) const {
    const PythonType& type = names.types[i];
    const std::uint32_t params = request.boundary.table.types[i].params;
    const std::vector<std::string> parameters =
        names.type_params.items(TypeParamItem::PythonInitParam, params);
    // The class qualified by the package's alias is the part before the last ".".
    const std::string provider = type.class_name;
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(vorpa_py.Type):", type.descriptor_class));
    w.line(fmt::format("    \"\"\"Lean's {}, provided by {}.\"\"\"",
                       python_docstring_text(request.boundary.types[i].lean_name),
                       python_docstring_text(extern_type.package)));
    w.line("");
    w.line(fmt::format("    def __init__(self{}):", continued(parameters)));
    for (const std::string& parameter : parameters)
        w.line(fmt::format("        self.{0} = {0}", parameter));
    w.line(fmt::format("        self._provided = {}.__vorpa_descriptor__({})", provider,
                       comma_list(attribute_forms(names, params))));
    w.line("");
    w.line("    @property");
    w.line("    def deep(self):");
    w.line("        return self._provided.deep");
    w.line("");
    w.line("    def expr(self):");
    w.line(fmt::format("        return vorpa_py.inductive_expr({}{})", i,
                       expr_arguments(names, params)));
    w.line("");
    w.line("    def encode(self, w, v):");
    w.line("        self._provided.encode(w, v)");
    w.line("");
    w.line("    def decode(self, r):");
    w.line("        return self._provided.decode(r)");
    w.line("");
    w.line("    def write(self, w, v):");
    w.line("        return self._provided.write(w, v)");
    w.line("");
    w.line("    def read(self, r):");
    w.line("        return self._provided.read(r)");
    w.line("");
    w.line("");
    w.line(fmt::format("def {}({}):", type.descriptor, comma_list(parameters)));
    w.line(fmt::format("    return {}({})", type.descriptor_class, comma_list(parameters)));
}

void TypeWriter::opaque_type(std::size_t i) const {
    const PythonType& type = names.types[i];
    const std::string lean_name = python_docstring_text(request.boundary.types[i].lean_name);
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(vorpa_py.Opaque):", type.class_name));
    w.line(
        fmt::format("    \"\"\"Lean's {}, held by handle: only the program's functions make and "
                    "read its values.\"\"\"",
                    lean_name));
    w.line("");
    w.line("    __slots__ = ()");
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(vorpa_py.Type):", type.descriptor_class));
    w.line("    def __init__(self, lean_type=None):");
    w.line("        self._lean_type = lean_type");
    w.line("");
    w.line("    def expr(self):");
    w.line(fmt::format("        return vorpa_py.inductive_expr({})", i));
    w.line("");
    w.line("    def encode(self, w, v):");
    w.line(fmt::format("        if not isinstance(v, {}):", type.class_name));
    w.line(fmt::format("            raise vorpa_py.MalformedError(f\"{{v!r}} is not a {}\")",
                       python_fstring_text(request.boundary.types[i].lean_name)));
    w.line("        v.check_held(self._lean_type)");
    w.line("        w.u64(v.handle(w.taken))");
    w.line("");
    w.line("    def decode(self, r):");
    w.line(fmt::format("        return {}(r.u64(), self._lean_type)", type.class_name));
    w.line("");
    w.line("");
    w.line(fmt::format("def {}(lean_type=None) -> vorpa_py.Type[{}]:", type.descriptor,
                       type.class_name));
    w.line(
        fmt::format("    \"\"\"Describes {} (at the Lean type `lean_type`, an instance of it) for "
                    "polymorphic functions.\"\"\"",
                    lean_name));
    w.line(fmt::format("    return {}(lean_type)", type.descriptor_class));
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
        w.line("");
        w.line("");
        w.line(generic.empty() ? fmt::format("class {}:", type.class_name)
                               : fmt::format("class {}({}):", type.class_name, generic));
        w.line(fmt::format("    \"\"\"Lean's {}: one of {}.\"\"\"",
                           python_docstring_text(lean_name), comma_list(classes)));
        w.line("");
        w.line("    __slots__ = ()");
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
    w.line("");
    w.line("");
    w.line(fmt::format("class {}(vorpa_py.{}):", type.descriptor_class,
                       declared ? "Declared" : "Type"));
    if (declared) {
        w.line(fmt::format("    lean = {}", json_string_literal(lean_name)));
        if (nests) w.line("    deep = True");
        if (declaration.trivial) w.line("    trivial = True");
        w.line("");
    }
    if (params > 0) {
        w.line(fmt::format("    def __init__(self, {}):", comma_list(parameters)));
        for (const std::string& parameter : parameters)
            w.line(fmt::format("        self.{0} = {0}", parameter));
        w.line("");
        if (!nests) {
            std::vector<std::string> deep_arguments;
            for (const std::string& attribute : attribute_forms(names, params))
                deep_arguments.push_back(attribute + ".deep");
            w.line("    @property");
            w.line("    def deep(self):");
            w.line(fmt::format("        return {}", fmt::join(deep_arguments, " or ")));
            w.line("");
        }
    }
    w.line("    def expr(self):");
    w.line(fmt::format("        return vorpa_py.inductive_expr({}{})", i,
                       expr_arguments(names, params)));
    if (declared) constructors(i);
    if (!nests) direct_codec(i);
    w.line("");
    w.line("");
    w.line(fmt::format(
        "def {}({}) -> vorpa_py.Type[{}]:", type.descriptor,
        comma_list(names.type_params.items(TypeParamItem::PythonDescriptorParam, params)),
        value_class));
    w.line(fmt::format("    \"\"\"Describes {} for polymorphic functions.\"\"\"",
                       python_docstring_text(lean_name)));
    w.line(fmt::format("    return {}({})", type.descriptor_class, comma_list(parameters)));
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
        fmt::format("            raise vorpa_py.MalformedError(f\"{{v!r}} is not a {}\")",
                    python_fstring_text(lean_name));
    w.line("");
    w.line("    def encode(self, w, v):");
    if (ctors == 0) {
        // A type without constructors has no value to write.
        w.line(not_a.substr(4));
    } else {
        for (std::size_t k = 0; k < ctors; ++k) {
            const wire::Ctor& ctor = declaration.ctors[k];
            const PythonConstructor& constructor = type.constructors[k];
            w.line(fmt::format("        {} isinstance(v, {}):", k == 0 ? "if" : "elif",
                               constructor.class_name));
            if (!declaration.trivial) w.line(fmt::format("            w.u32({})", k));
            const std::size_t fields = std::min(ctor.fields.size(), constructor.fields.size());
            // A refused field names itself on the way out (vorpa_py.at).
            for (std::size_t j = 0; j < fields; ++j) {
                w.line("            try:");
                w.line(fmt::format("                {}.encode(w, v.{})",
                                   descriptor(ctor.fields[j].ty), constructor.fields[j]));
                w.line("            except vorpa_py.REFUSED as error:");
                w.line(fmt::format("                raise vorpa_py.at(error, \".{}\")",
                                   constructor.fields[j]));
            }
        }
        w.line("        else:");
        w.line(not_a);
    }
    w.line("");
    w.line("    def decode(self, r):");
    if (declaration.trivial && ctors > 0) {
        w.line(fmt::format("        return {}({})", type.constructors[0].class_name,
                           decoded_fields(0)));
    } else {
        w.line("        c = r.u32()");
        for (std::size_t k = 0; k < ctors; ++k) {
            w.line(fmt::format("        if c == {}:", k));
            w.line(fmt::format("            return {}({})", type.constructors[k].class_name,
                               decoded_fields(k)));
        }
        w.line(
            fmt::format("        raise vorpa_py.MalformedError(f\"constructor index {{c}} of {}\")",
                        python_fstring_text(lean_name)));
    }
}

void write_preamble(SourceWriter& w, const GenerateRequest& request, const ImportAliases& imports) {
    const std::string& version = request.runtime.version;
    const std::string& id = request.boundary.id;
    w.line(
        fmt::format("\"\"\"The Lean program {} (generated by vorpa {} from Lean {}). Do not "
                    "edit.\"\"\"",
                    python_docstring_text(request.program.name), version,
                    python_docstring_text(request.program.lean_version)));
    w.line("");
    w.line("from __future__ import annotations");
    w.line("");
    w.line("import os as _os");
    w.line("import sys as _sys");
    w.line("import typing as _t");
    w.line("from dataclasses import dataclass as _dataclass");
    w.line("");
    w.line("import vorpa_py");
    for (const auto& [package, alias] : imports)
        w.line(fmt::format("import {} as {}", package, alias));
    w.line("");
    w.line(fmt::format("if vorpa_py.__version__ != {}:", json_string_literal(version)));
    w.line(
        fmt::format("    raise ImportError(f\"this package needs vorpa_py {}, not "
                    "{{vorpa_py.__version__}}\")",
                    python_fstring_text(version)));
    w.line("");
    w.line("");
    w.line("def _library() -> str:");
    w.line(
        fmt::format("    name = {{\"win32\": \"{0}_lean.dll\", \"darwin\": \"lib{0}_lean.dylib\"}}"
                    ".get(_sys.platform, \"lib{0}_lean.so\")",
                    id));
    w.line("    for directory in __path__:");
    w.line("        path = _os.path.join(directory, name)");
    w.line("        if _os.path.isfile(path):");
    w.line("            return path");
    w.line(
        "    raise ImportError(f\"the compiled program {name} is in none of {list(__path__)}: "
        "install the package with pip\")");
    w.line("");
    w.line("");
    w.line(fmt::format("_program = vorpa_py.Program(_library(), {}, {}, {})",
                       json_string_literal(request.boundary.types_symbol),
                       json_string_literal(python_identity_symbol(request)),
                       json_string_literal(python_program_identity(request))));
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
        w.line("");
        w.line(fmt::format("if {}.__vorpa_fingerprint__ != {}:", names.types[i].class_name,
                           json_string_literal(type.fingerprint)));
        w.line(fmt::format(
            "    raise ImportError({})",
            json_string_literal(fmt::format(
                "{} of {} has another layout than the one this program was generated for: "
                "regenerate both from the same Lean definition",
                type.lean_name, extern_type->package))));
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

std::string comma_list(std::span<const std::string> items) {
    if (items.empty()) return "";
    std::string text = items.front();
    append_comma_separated(items.subspan(1), text);
    return text;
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
    const std::vector<bool> nesting = nesting_declarations(request.boundary.table.types);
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
