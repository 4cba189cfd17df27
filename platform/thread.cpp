#include "platform/thread.h"

#include <pthread.h>

#include <string>

#include "platform/panic.h"

namespace vorpa::platform::detail {
namespace {

struct Start {
    std::string name;
    void (*entry)(void*);
    void* context;
};

void* trampoline(void* opaque) {
    const auto& start = *static_cast<const Start*>(opaque);
    // Named from inside, so that the name is in place before the body can panic.
    pthread_setname_np(pthread_self(), start.name.c_str());
    start.entry(start.context);
    return nullptr;
}

}  // namespace

std::error_code run_thread(std::string_view name, std::size_t stack_size, void (*entry)(void*),
                           void* context) {
    constexpr std::size_t kNameBytes = 15;  // the kernel's limit, without the final NUL
    Start start{std::string(name.substr(0, kNameBytes)), entry, context};
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes)) {
        return {error, std::system_category()};
    }
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    if (error == 0) {
        error = pthread_create(&thread, &attributes, trampoline, &start);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return {error, std::system_category()};
    }
    // The thread uses `start` and the caller's context: it must end before they go.
    if (const int joined = pthread_join(thread, nullptr)) {
        panic("cannot wait for thread " + start.name + ": " +
              std::error_code(joined, std::system_category()).message());
    }
    return {};
}

}  // namespace vorpa::platform::detail
