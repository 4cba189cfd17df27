#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "codegen/core/generator.h"
#include "error/codegen_error.h"

// The built-in generator "python": a Python package over one compiled program. The program's C
// files become a shared library that the support package vorpa_py loads with ctypes (no CPython
// extension, so one wheel per platform serves every Python 3), beside the module
// `__init__.py`. Standalone, the package has its own pyproject.toml (scikit-build-core);
// embedded (`embed`), it is a module of the host's package built by the host's CMake project.
namespace vorpa::codegen::python {

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_python(
    const GenerateRequest& request);

// A name for an import package: lowercase ASCII letters, digits and "_", starting with a
// letter, and not a Python keyword.
bool is_python_package_name(std::string_view text);

// A distribution name that pip takes: ASCII letters, digits, ".", "-" and "_", starting and
// ending with a letter or digit.
bool is_python_distribution_name(std::string_view text);

// A dotted module path whose parts are package names, each allowed one leading "_".
bool is_python_module_path(std::string_view text);

std::string write_pyproject(const GenerateRequest& request, std::string_view package,
                            std::string_view distribution, std::string_view version);

// `target` is the directory the library is installed into: the package (standalone) or the
// module's directory inside the host's package (embedded).
std::string write_python_cmake(const GenerateRequest& request, std::string_view target,
                               bool embedded);

// The registry's "python" generator.
extern const Generator kPythonGenerator;

}  // namespace vorpa::codegen::python
