# Constants fixed when the tool is built, in one generated header: vorpa/build_constants.h.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "vorpa builds on Linux only")
endif()
set(VORPA_HOST_TRIPLE "${CMAKE_SYSTEM_PROCESSOR}-unknown-linux-gnu")
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_constants.h.in
               ${CMAKE_BINARY_DIR}/generated/vorpa/build_constants.h @ONLY)
add_library(vorpa_build_constants INTERFACE)
target_include_directories(vorpa_build_constants INTERFACE ${CMAKE_BINARY_DIR}/generated)
