#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "codegen/core/name_scope.h"
#include "error/codegen_error.h"

// Method names of facility operations in the host bindings. Only the last component of an
// async operation's Lean name counts (Shop.Cart.add is add), and of an extern operation's
// declaration the text after its last "." (Svc.«get.it» is it); the name is claimed in the
// generator's scope for the owner "operation {lean name}", so two operations ending alike, or
// a name under a reserved prefix, become a configuration error naming the operation.
namespace vorpa::codegen::host {

using OperationNamer = std::expected<std::string, error::CodegenError> (*)(
    NameScope& scope, std::string_view lean_name);

// ts_identifier of the word with every trailing "_" removed: delete stays delete.
std::expected<std::string, error::CodegenError> ts_operation_name(NameScope& scope,
                                                                  std::string_view lean_name);
// The extern facility operations of TypeScript and Python: the same identifiers of the text
// after the declaration's last ".".
std::expected<std::string, error::CodegenError> ts_facility_operation_name(
    NameScope& scope, std::string_view declaration);
std::expected<std::string, error::CodegenError> python_facility_operation_name(
    NameScope& scope, std::string_view declaration);
// swift_identifier of the word: a reserved word arrives in backquotes.
std::expected<std::string, error::CodegenError> swift_operation_name(NameScope& scope,
                                                                     std::string_view lean_name);
// python_identifier of the word.
std::expected<std::string, error::CodegenError> python_operation_name(NameScope& scope,
                                                                      std::string_view lean_name);
// The PascalCase form of the word, with "X" before one that starts with "_".
std::expected<std::string, error::CodegenError> go_operation_name(NameScope& scope,
                                                                  std::string_view lean_name);

// Names a facility's operations in order and stops at the first error; names claimed before
// it stay claimed.
std::expected<std::vector<std::string>, error::CodegenError> name_operations(
    NameScope& scope, std::span<const assurance::Operation> operations, OperationNamer namer);

}  // namespace vorpa::codegen::host
