// libFuzzer target: any bytes given to Program::read_cbor give a program or a decode error,
// never a crash, a leak or a read outside the input (built with VORPA_FUZZ; see README).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bir/program.h"
#include "platform/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorpa;
    // Deep inputs recurse deeply, so they are read on the pipeline thread, as in the tool.
    const auto ran = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [&] {
        platform::cbor::Decoder decoder(std::span(data, size));
        const auto program = bir::Program::read_cbor(decoder);
        if (!program) {
            return !program.error().text().empty();
        }
        const bir::Program copy = *program;
        return copy == *program;
    });
    if (!ran || !*ran) {
        std::abort();
    }
    return 0;
}
