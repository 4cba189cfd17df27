# What a local distribution holds: one entry per part, the source in the build (a target, a
# file, a directory) and the place in the distribution. cmake/local_distribution.cmake
# describes the entries; `vorpa-dist local DIR` copies the result into DIR.
vorpa_distribution_entry(FILE ${vorpa_package_dir}/VERSION TO .)

# The runtime for every native target: its header, libraries and CMake package.
vorpa_distribution_entry(FILE ${CMAKE_SOURCE_DIR}/include/vorpa.h TO runtime/include)
vorpa_distribution_entry(TARGET vorpa_runtime vorpa_runtime_shared TO runtime/lib)
vorpa_distribution_entry(FILE ${vorpa_package_dir}/vorpaConfig.cmake
                              ${vorpa_package_dir}/vorpaConfigVersion.cmake
                         TO runtime/lib/cmake/vorpa)

# The runtime crate of generated Rust: it builds where it lies, against this runtime.
vorpa_distribution_entry(DIRECTORY ${CMAKE_SOURCE_DIR}/support/rust/vorpa TO rust/vorpa
                         EXCLUDE target)
# The crate through which a Cargo build script has the installed vorpa generate a Lean project's
# Rust.
vorpa_distribution_entry(DIRECTORY ${CMAKE_SOURCE_DIR}/support/rust/vorpa-build TO rust/vorpa-build
                         EXCLUDE target)
