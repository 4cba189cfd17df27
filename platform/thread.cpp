/*
 * Runs a function on a named pthread with a chosen stack size, and joins it when asked or when the
 * handle is dropped. The name and body live in a heap State that the new thread reads through a
 * raw pointer, so moving a JoinableThread moves only the owning pointer and the thread's view
 * stays valid. Joining always comes before the State is freed. detail::run_thread starts such a
 * thread and blocks until it ends.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <string>

#include "platform/panic.h"

namespace vorpa::platform {

struct JoinableThread::State {
    std::string name;
    std::function<void()> body;
    pthread_t thread{};
    bool joined = false;
};

void* JoinableThread::run(void* opaque) {
    auto& state = *static_cast<State*>(opaque);
    // Named from inside, so that the name is in place before the body can panic.
    pthread_setname_np(pthread_self(), state.name.c_str());
    state.body();
    return nullptr;
}

std::expected<JoinableThread, std::error_code> JoinableThread::start(std::string_view name,
                                                                     std::size_t stack_size,
                                                                     std::function<void()> body) {
    // Cut by bytes so that, with its NUL, the name fits the kernel's limit.
    constexpr std::size_t kNameBytes = 15;  // the kernel's limit, without the final NUL
    auto state = std::make_unique<State>(std::string(name.substr(0, kNameBytes)), std::move(body));
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes)) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    // When the stack size is refused, pthread_create is skipped; the attributes are destroyed on
    // both paths, and on failure the State is freed with no thread holding it.
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    if (error == 0) {
        error = pthread_create(&state->thread, &attributes, run, state.get());
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    return JoinableThread(std::move(state));
}

JoinableThread::JoinableThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The moved-from handle keeps a null State, so its join and destructor do nothing.
JoinableThread::JoinableThread(JoinableThread&& other) noexcept = default;

JoinableThread::~JoinableThread() {
    join();
}

void JoinableThread::join() {
    // The thread uses its state: it must end before the state goes.
    if (state_ == nullptr || state_->joined) {
        return;
    }
    // Set before joining, so a later call, such as the destructor after an explicit join, returns
    // at once.
    state_->joined = true;
    if (const int error = pthread_join(state_->thread, nullptr)) {
        panic("cannot wait for thread " + state_->name + ": " +
              std::error_code(error, std::system_category()).message());
    }
}

namespace detail {

std::error_code run_thread(std::string_view name, std::size_t stack_size, void (*entry)(void*),
                           void* context) {
    // The lambda copies entry and context, and join blocks until entry has returned; an empty
    // error_code means the thread ran.
    auto thread = JoinableThread::start(name, stack_size, [=] { entry(context); });
    if (!thread) {
        return thread.error();
    }
    thread->join();
    return {};
}

}  // namespace detail
}  // namespace vorpa::platform
