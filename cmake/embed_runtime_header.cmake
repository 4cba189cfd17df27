# Writes OUTPUT, a C++ file that holds the file INPUT byte for byte as the text returned by
# vorpa::codegen::c::runtime_header_text().
# Run as `cmake -DINPUT=... -DOUTPUT=... -P embed_runtime_header.cmake`.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from include/vorpa.h by cmake/embed_runtime_header.cmake; do not edit.
#include \"codegen/c/runtime_header.h\"

namespace vorpa::codegen::c {
namespace {

const unsigned char kHeader[] = {${bytes}};

}  // namespace

std::string_view runtime_header_text() {
    return {reinterpret_cast<const char*>(kHeader), sizeof kHeader};
}

}  // namespace vorpa::codegen::c
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
