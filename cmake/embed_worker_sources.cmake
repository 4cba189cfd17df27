# Writes OUTPUT, a C++ file that holds the files FILES (paths relative to SOURCE_DIR, in
# this order) byte for byte as the table returned by vorpa::driver::worker_sources().
# Run as `cmake -DSOURCE_DIR=... -DOUTPUT=... -DFILES=a;b;c -P embed_worker_sources.cmake`.
set(body "")
set(table "")
set(index 0)
foreach(relative IN LISTS FILES)
    file(READ "${SOURCE_DIR}/${relative}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "const unsigned char kFile${index}[] = {${bytes}};\n")
    string(APPEND table "    {\"${relative}\", as_text(kFile${index}, sizeof kFile${index})},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from driver/worker-src by cmake/embed_worker_sources.cmake; do not edit.
#include \"driver/worker_identity.h\"

namespace vorpa::driver {
namespace {

std::string_view as_text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

${body}
}  // namespace

std::span<const WorkerSource> worker_sources() {
    static const WorkerSource kSources[] = {
${table}    };
    return kSources;
}

}  // namespace vorpa::driver
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
