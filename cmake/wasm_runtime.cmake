# The runtime for wasm32-wasip1, which `vorpa-dist local` puts into a distribution's wasm/
# directory. It is built by a wasi-sdk: VORPA_WASI_SDK, or else one that scripts/wasi-sdk-local
# assembles in the build from Debian's packages. Without either (the packages are missing),
# the build has no wasm runtime and says so.
set(VORPA_WASI_SDK "" CACHE PATH
    "The wasi-sdk that builds the runtime for wasm32-wasip1 (default: one made from Debian's)")
set(VORPA_WASM_BUILD_JOBS 2 CACHE STRING "Parallel jobs of the wasm32-wasip1 runtime's build")

set(vorpa_wasi_sdk ${VORPA_WASI_SDK})
if(NOT vorpa_wasi_sdk)
    set(vorpa_wasi_sdk ${CMAKE_BINARY_DIR}/wasi-sdk)
    execute_process(
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/wasi-sdk-local ${vorpa_wasi_sdk}
        OUTPUT_VARIABLE assembled ERROR_VARIABLE assembled RESULT_VARIABLE failed)
    if(failed)
        string(STRIP "${assembled}" assembled)
        message(STATUS "No runtime for wasm32-wasip1 (and no TypeScript tests): ${assembled}")
        set(vorpa_wasi_sdk "")
    endif()
endif()

# The archive and the wasi-sdk that made it, for the tests; empty without them.
set(VORPA_WASM_RUNTIME "")
set(VORPA_WASM_SDK ${vorpa_wasi_sdk})
if(vorpa_wasi_sdk)
    include(ExternalProject)
    set(VORPA_WASM_RUNTIME ${CMAKE_BINARY_DIR}/wasm-runtime/lib/libvorpa.a)
    set(launchers)
    foreach(language C CXX)
        if(DEFINED ENV{CMAKE_${language}_COMPILER_LAUNCHER})
            list(APPEND launchers
                 -DCMAKE_${language}_COMPILER_LAUNCHER=$ENV{CMAKE_${language}_COMPILER_LAUNCHER})
        endif()
    endforeach()
    # Built every time the main build runs (its own Ninja finds what changed).
    ExternalProject_Add(vorpa_wasm_runtime
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/wasm_runtime
        BINARY_DIR ${CMAKE_BINARY_DIR}/wasm-runtime
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${vorpa_wasi_sdk}/share/cmake/wasi-sdk.cmake
                   -DCMAKE_BUILD_TYPE=Release -DVORPA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                   ${launchers}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${VORPA_WASM_BUILD_JOBS}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${VORPA_WASM_RUNTIME})
endif()

# A C program linked with the wasm32-wasip1 runtime by the wasi-sdk that made it, built by the
# target `name` into OUTPUT, from SOURCE with the compiler OPTIONS. It is linked again when the
# runtime's archive changes, as when its SOURCE or any of the files in DEPENDS do.
function(vorpa_wasm_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;SOURCE;COMMENT" "OPTIONS;DEPENDS")
    add_custom_command(
        OUTPUT ${arg_OUTPUT}
        COMMAND ${VORPA_WASM_SDK}/bin/clang --target=wasm32-wasip1
                --sysroot=${VORPA_WASM_SDK}/share/wasi-sysroot -O2 -std=c11 -Wall -Wextra -Werror
                ${arg_OPTIONS} ${arg_SOURCE} ${VORPA_WASM_RUNTIME} -o ${arg_OUTPUT}
        DEPENDS ${arg_SOURCE} ${arg_DEPENDS} ${PROJECT_SOURCE_DIR}/include/vorpa.h
                ${VORPA_WASM_RUNTIME} vorpa_wasm_runtime
        COMMENT ${arg_COMMENT}
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${arg_OUTPUT})
endfunction()
