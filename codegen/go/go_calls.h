#pragma once

#include <string>
#include <string_view>

#include "codegen/go/go_types.h"

// The sections of the Go file that cross the boundary: the facilities the host implements with
// their installers and `ready`, the handlers and dispatchers of async facilities, and the
// exported functions.
namespace vorpa::codegen::go {

// The facility interfaces, their holders and installers, then `ready` when there is any.
void write_go_facilities(std::string& out, const GoContext& context);

// Per async facility its handler interface and the dispatcher of its operations.
void write_go_async_facilities(std::string& out, const GoContext& context);

// One Go function per exported function; a refused argument's error names the function as
// `{package}.{Function}`.
void write_go_functions(std::string& out, const GoContext& context, std::string_view package);

}  // namespace vorpa::codegen::go
