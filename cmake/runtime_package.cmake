# A local distribution of the runtime, installed with
# `cmake --install build --component vorpa_distribution --prefix DIR` (scripts/dist-local):
# DIR/VERSION, and DIR/runtime with include/vorpa.h, the static and shared libraries and the
# CMake package "vorpa" (target vorpa::runtime) that generated CMake projects find.
include(CMakePackageConfigHelpers)

set(vorpa_package_dir ${CMAKE_BINARY_DIR}/distribution/package)
file(WRITE ${vorpa_package_dir}/VERSION "${PROJECT_VERSION}\n")
set(VORPA_RUNTIME_STATIC_NAME
    ${CMAKE_STATIC_LIBRARY_PREFIX}vorpa_runtime${CMAKE_STATIC_LIBRARY_SUFFIX})
set(VORPA_RUNTIME_SHARED_NAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}vorpa_runtime${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/vorpaConfig.cmake.in
               ${vorpa_package_dir}/vorpaConfig.cmake @ONLY)
write_basic_package_version_file(${vorpa_package_dir}/vorpaConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)

install(FILES ${vorpa_package_dir}/VERSION DESTINATION . COMPONENT vorpa_distribution)
install(FILES ${CMAKE_SOURCE_DIR}/include/vorpa.h
        DESTINATION runtime/include COMPONENT vorpa_distribution)
install(TARGETS vorpa_runtime vorpa_runtime_shared
        ARCHIVE DESTINATION runtime/lib COMPONENT vorpa_distribution
        LIBRARY DESTINATION runtime/lib COMPONENT vorpa_distribution)
install(FILES ${vorpa_package_dir}/vorpaConfig.cmake ${vorpa_package_dir}/vorpaConfigVersion.cmake
        DESTINATION runtime/lib/cmake/vorpa COMPONENT vorpa_distribution)
# The runtime crate of generated Rust: it builds where it lies, against this runtime.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/support/rust/vorpa
        DESTINATION rust COMPONENT vorpa_distribution PATTERN target EXCLUDE)
