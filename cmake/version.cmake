# The tool's version, from project(); one header for every subsystem.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in
               ${CMAKE_BINARY_DIR}/generated/vorpa/version.h @ONLY)
add_library(vorpa_version INTERFACE)
target_include_directories(vorpa_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
