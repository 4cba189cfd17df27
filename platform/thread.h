#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace vorpa::platform {

// The stack of the pipeline thread: deep programs are read, printed, validated and freed
// recursively, far deeper than the main thread's stack allows.
inline constexpr std::size_t kPipelineStackSize = 536870912;

// A thread named `name` with a stack of `stack_size` bytes, running while its starter goes
// on; join() waits for it, and so does the destructor if nobody did. The body must not throw.
class JoinableThread {
  public:
    // The error when no thread could be started.
    static std::expected<JoinableThread, std::error_code> start(std::string_view name,
                                                                std::size_t stack_size,
                                                                std::function<void()> body);
    JoinableThread(JoinableThread&& other) noexcept;
    JoinableThread& operator=(JoinableThread&&) = delete;
    ~JoinableThread();

    void join();

  private:
    struct State;
    explicit JoinableThread(std::unique_ptr<State> state);
    static void* run(void* state);
    std::unique_ptr<State> state_;
};

namespace detail {

// Starts a thread named `name` with a stack of `stack_size` bytes that runs entry(context),
// and waits for it to end.
std::error_code run_thread(std::string_view name, std::size_t stack_size, void (*entry)(void*),
                           void* context);

}  // namespace detail

// Runs `body` on a new thread named `name` (Linux keeps the first 15 bytes) with a stack of
// `stack_size` bytes, waits for it and returns what `body` returned. An exception that
// leaves `body`, a Panic in particular, is rethrown on the calling thread. The only error
// is a thread that could not be started.
template <class F>
auto run_on_thread(std::string_view name, std::size_t stack_size, F&& body)
    -> std::expected<std::invoke_result_t<F&>, std::error_code> {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "the result is carried back by value");
    struct Context {
        F& body;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
        std::exception_ptr exception;
    } context{body, {}, {}};
    const auto entry = [](void* opaque) {
        auto& c = *static_cast<Context*>(opaque);
        try {
            if constexpr (std::is_void_v<R>) {
                c.body();
            } else {
                c.result.emplace(c.body());
            }
        } catch (...) {
            c.exception = std::current_exception();
        }
    };
    if (const std::error_code error = detail::run_thread(name, stack_size, entry, &context)) {
        return std::unexpected(error);
    }
    if (context.exception) {
        std::rethrow_exception(context.exception);
    }
    if constexpr (std::is_void_v<R>) {
        return {};
    } else {
        return std::move(*context.result);
    }
}

}  // namespace vorpa::platform
