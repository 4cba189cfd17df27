#pragma once

#include <string_view>

namespace vorpa::codegen::rust {

// The block of `pub mod __oracle` (oracle_module.rs.in, embedded when the tool is built): the
// C shims and Lean runtime functions the crate calls and ::vorpa::Backend over them. Its holes:
// `bound_definitions` (the link names of the Lean definitions the backend calls), the calls
// `nat_repr`, `int_repr`, `io_error_to_string`, the body `mk_io_user_error`, and `run_main`.
std::string_view oracle_module_text();

}  // namespace vorpa::codegen::rust
