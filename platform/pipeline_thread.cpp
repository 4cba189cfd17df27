/*
 * Turns a failure to start the pipeline thread into a panic naming the system error and its
 * number.
 */
#include "platform/pipeline_thread.h"

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::platform {

void pipeline_thread_failed(std::error_code error) {
    panic(fmt::format("cannot start the vorpa pipeline thread: {} (os error {})", error.message(),
                      error.value()));
}

}  // namespace vorpa::platform
