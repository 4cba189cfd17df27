#pragma once

#include <string>
#include <string_view>

#include "codegen/core/block_writer.h"
#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/source_writer.h"
#include "codegen/python/python_names.h"

// The text of a binding's `__init__.py`, the whole Python side of a program: it loads the
// compiled program through vorpa_py, describes every boundary type, gives types their classes,
// wraps the exported functions, lets the host install facilities and carries the assurance
// document.
namespace vorpa::codegen::python {

std::string write_python_module(const GenerateRequest& request, const PythonNaming& naming,
                                const ExternTypeBindings& extern_types);

// What the writers of the module's sections read.
struct ModuleInput {
    const GenerateRequest& request;
    const PythonNames& names;
};

// The sections after the types: facilities, async facilities, exported functions, `run_main`
// and the assurance document.
void write_python_calls(SourceWriter& w, const ModuleInput& module);

// A block of the body of a class at the module's top level: one level in.
void write_member(SourceWriter& w, std::string_view block, Holes holes = {});

// A text inside a generated docstring: control characters as blanks, backslashes and double
// quotes escaped, so that no name can end the docstring or change the module.
std::string python_docstring_text(std::string_view text);

// A text inside the literal part of a generated f-string: as in a docstring, with braces
// doubled.
std::string python_fstring_text(std::string_view text);

}  // namespace vorpa::codegen::python
