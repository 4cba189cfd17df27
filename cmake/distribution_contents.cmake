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
# The static runtime again, alone in its directory, and the pkg-config file that names it, for
# SwiftPM (cmake/runtime_pkgconfig.cmake).
vorpa_distribution_entry(TARGET vorpa_runtime TO runtime/lib/static)
vorpa_distribution_entry(FILE ${vorpa_package_dir}/pkgconfig/vorpa-runtime.pc
                         TO runtime/lib/pkgconfig)

# The runtime for wasm32-wasip1, when this build has one (cmake/wasm_runtime.cmake).
if(VORPA_WASM_RUNTIME)
    vorpa_distribution_entry(FILE ${CMAKE_SOURCE_DIR}/include/vorpa.h TO wasm/include)
    vorpa_distribution_entry(FILE ${VORPA_WASM_RUNTIME} TO wasm/lib DEPENDS vorpa_wasm_runtime)
endif()

# The support package of the TypeScript bindings, the `file:` dependency of a package generated
# against this distribution. Its version is the runtime's.
set(vorpa_ts_source ${CMAKE_SOURCE_DIR}/support/ts)
file(STRINGS ${vorpa_ts_source}/package.json vorpa_ts_version REGEX "\"version\"")
if(NOT vorpa_ts_version MATCHES "\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "support/ts/package.json says ${vorpa_ts_version}, but vorpa is "
                        "${PROJECT_VERSION}: make them agree")
endif()
vorpa_distribution_entry(DIRECTORY ${vorpa_ts_source} TO ts EXCLUDE test node_modules)

# The runtime crate of generated Rust: it builds where it lies, against this runtime.
vorpa_distribution_entry(DIRECTORY ${CMAKE_SOURCE_DIR}/support/rust/vorpa TO rust/vorpa
                         EXCLUDE target)
# The crate through which a Cargo build script has the installed vorpa generate a Lean project's
# Rust.
vorpa_distribution_entry(DIRECTORY ${CMAKE_SOURCE_DIR}/support/rust/vorpa-build TO rust/vorpa-build
                         EXCLUDE target)

# The support package of the Python bindings, which pip installs from here, with the runtime's
# shared library and CMake package inside it (vorpa_py/runtime). Its version is the runtime's:
# generated bindings check it on import.
set(vorpa_py_source ${CMAKE_SOURCE_DIR}/support/python)
file(STRINGS ${vorpa_py_source}/vorpa_py/version.py vorpa_py_version REGEX "^__version__")
if(NOT vorpa_py_version STREQUAL "__version__ = \"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "support/python/vorpa_py/version.py says ${vorpa_py_version}, but "
                        "vorpa is ${PROJECT_VERSION}: make them agree")
endif()
vorpa_distribution_entry(FILE ${vorpa_py_source}/pyproject.toml ${vorpa_py_source}/README.md
                         TO python)
vorpa_distribution_entry(DIRECTORY ${vorpa_py_source}/vorpa_py TO python/vorpa_py
                         EXCLUDE __pycache__ *.pyc)
vorpa_distribution_entry(TARGET vorpa_runtime_shared TO python/vorpa_py/runtime/lib)
vorpa_distribution_entry(FILE ${CMAKE_SOURCE_DIR}/include/vorpa.h
                         TO python/vorpa_py/runtime/include)
vorpa_distribution_entry(FILE ${vorpa_package_dir}/vorpaConfig.cmake
                              ${vorpa_package_dir}/vorpaConfigVersion.cmake
                         TO python/vorpa_py/runtime/lib/cmake/vorpa)

# The support package of the Swift bindings (module VorpaKit), which finds the runtime above
# through pkg-config (runtime/lib/pkgconfig on PKG_CONFIG_PATH).
vorpa_distribution_entry(DIRECTORY ${CMAKE_SOURCE_DIR}/support/swift TO vorpa-swift EXCLUDE .build)

# The Go support module, imported as `vorpa` by generated Go packages, with the runtime's header
# and static library in its own directory, which its cgo flags name: `go mod vendor` copies a
# package's directory and nothing beside it. Generated packages pin its release by a constant's
# name.
set(vorpa_go_source ${CMAKE_SOURCE_DIR}/support/go)
string(REPLACE "." "_" vorpa_go_pin "${PROJECT_VERSION}")
file(STRINGS ${vorpa_go_source}/version.go vorpa_go_version REGEX "^const (Version|EnforceVersion)")
if(NOT vorpa_go_version STREQUAL
   "const Version = \"${PROJECT_VERSION}\";const EnforceVersion${vorpa_go_pin} = true")
    message(FATAL_ERROR "support/go/version.go says ${vorpa_go_version}, but vorpa is "
                        "${PROJECT_VERSION}: make them agree")
endif()
vorpa_distribution_entry(DIRECTORY ${vorpa_go_source} TO go)
vorpa_distribution_entry(FILE ${CMAKE_SOURCE_DIR}/include/vorpa.h TO go)
vorpa_distribution_entry(TARGET vorpa_runtime TO go)
