# The CMake package "vorpa" of a local distribution (target vorpa::runtime) that generated
# CMake projects find, and the distribution's VERSION; cmake/distribution_contents.cmake
# places them.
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
