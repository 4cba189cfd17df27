#pragma once

#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/thread.h"

namespace vorpa::platform {

inline constexpr std::string_view kPipelineThreadName = "vorpa";

// Panics with "cannot start the vorpa pipeline thread: " and the error.
[[noreturn]] void pipeline_thread_failed(std::error_code error);

// Runs `body` on a new pipeline thread ("vorpa", kPipelineStackSize bytes of stack), waits for
// it and returns what `body` returned. The body may borrow anything of the caller's: the
// caller is blocked until the thread has ended. A panic in the body, reported there once,
// continues on the caller; a thread that cannot be started is a panic on the caller. Runs
// nest: a body may start a pipeline thread of its own.
template <class F>
std::invoke_result_t<F&> run_on_pipeline_thread(F&& body) {
    auto result = run_on_thread(kPipelineThreadName, kPipelineStackSize, body);
    if (!result) pipeline_thread_failed(result.error());
    if constexpr (!std::is_void_v<std::invoke_result_t<F&>>) {
        return std::move(*result);
    }
}

}  // namespace vorpa::platform
