// The tool's side of the shared wire code (runtime/wire/side.h).

#include <string_view>

#include "platform/panic.h"
#include "platform/text.h"
#include "runtime/wire/side.h"

namespace vorpa::wire {

// The tool's panic travels as an exception through the wire code, which is built without
// exception support: no cleanup runs on the way, but the process ends with it anyway.
void panic(const char* message) {
    vorpa::panic(message);
}

bool is_utf8(const uint8_t* bytes, size_t count) {
    return platform::is_utf8(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

}  // namespace vorpa::wire
