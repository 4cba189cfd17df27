# Texts embedded byte for byte in the executable: vorpa_embed_text(<variable> <input> <header>
# <function>) sets <variable> to a generated C++ file that defines the function <function>
# (qualified, `std::string_view f()`, declared in <header>) returning the file <input>.
# The same file, run as a script by the build, writes the C++ file:
#   cmake -DINPUT=... -DOUTPUT=... -DHEADER=... -DFUNCTION=... -P embed_text.cmake
if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${INPUT}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
    set(namespace "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    cmake_path(GET INPUT FILENAME input_name)
    file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name} by cmake/embed_text.cmake; do not edit.
#include \"${HEADER}\"

namespace ${namespace} {
namespace {

const unsigned char kText[] = {${bytes}};

}  // namespace

std::string_view ${name}() {
    return {reinterpret_cast<const char*>(kText), sizeof kText};
}

}  // namespace ${namespace}
")
    file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUTPUT}.tmp")
    return()
endif()

set(VORPA_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(vorpa_embed_text variable input header function)
    cmake_path(GET input FILENAME input_name)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${input_name}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DHEADER=${header}
                -DFUNCTION=${function} -P ${VORPA_EMBED_TEXT_SCRIPT}
        DEPENDS ${input} ${VORPA_EMBED_TEXT_SCRIPT}
        COMMENT "Embedding ${input_name}"
        VERBATIM)
    set(${variable} ${output} PARENT_SCOPE)
endfunction()
