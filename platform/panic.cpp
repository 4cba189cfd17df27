/*
 * Prints the panic message with the calling thread's name to standard error, then throws it as
 * Panic.
 */
#include "platform/panic.h"

#include <pthread.h>

#include <cstdio>

namespace vorpa {

void panic(std::string message) {
    char name[64] = "<unnamed>";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "thread '%s' panicked: %s\n", name, message.c_str());
    throw Panic{std::move(message)};
}

}  // namespace vorpa
