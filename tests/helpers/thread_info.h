#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

namespace vorpa::test {

// The name of the calling thread, as the system holds it.
inline std::string current_thread_name() {
    char name[64] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The stack size the calling thread was started with.
inline std::size_t current_stack_size() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

}  // namespace vorpa::test
