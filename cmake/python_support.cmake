# vorpa_py, the support package of the Python bindings (support/python): assembled in
# <build>/support/python with the runtime's shared library, vorpa.h and CMake package in
# vorpa_py/runtime/, where the tests import it, and installed the same way into the local
# distribution's python/ directory, from which pip installs it.
set(vorpa_py_source ${CMAKE_SOURCE_DIR}/support/python)
set(VORPA_PY_DIR ${CMAKE_BINARY_DIR}/support/python)

# The package's version is the runtime's: generated bindings check it on import.
file(STRINGS ${vorpa_py_source}/vorpa_py/version.py vorpa_py_version_line REGEX "^__version__")
if(NOT vorpa_py_version_line STREQUAL "__version__ = \"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "support/python/vorpa_py/version.py says ${vorpa_py_version_line}, "
                        "but vorpa is ${PROJECT_VERSION}: make them agree")
endif()

file(GLOB vorpa_py_modules CONFIGURE_DEPENDS ${vorpa_py_source}/vorpa_py/*.py)
set(vorpa_py_package_files ${vorpa_py_source}/pyproject.toml ${vorpa_py_source}/README.md)
set(vorpa_py_runtime ${VORPA_PY_DIR}/vorpa_py/runtime)
set(vorpa_py_config ${CMAKE_BINARY_DIR}/distribution/package)

add_custom_command(
    OUTPUT ${VORPA_PY_DIR}/assembled
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VORPA_PY_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vorpa_py_runtime}/lib/cmake/vorpa
            ${vorpa_py_runtime}/include
    COMMAND ${CMAKE_COMMAND} -E copy ${vorpa_py_package_files} ${VORPA_PY_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${vorpa_py_modules} ${VORPA_PY_DIR}/vorpa_py
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vorpa_runtime_shared> ${vorpa_py_runtime}/lib
    COMMAND ${CMAKE_COMMAND} -E copy ${vorpa_py_config}/vorpaConfig.cmake
            ${vorpa_py_config}/vorpaConfigVersion.cmake ${vorpa_py_runtime}/lib/cmake/vorpa
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/include/vorpa.h
            ${vorpa_py_runtime}/include
    COMMAND ${CMAKE_COMMAND} -E touch ${VORPA_PY_DIR}/assembled
    DEPENDS ${vorpa_py_modules} ${vorpa_py_package_files} vorpa_runtime_shared
            ${CMAKE_SOURCE_DIR}/include/vorpa.h
    COMMENT "Assembling vorpa_py with the runtime in ${VORPA_PY_DIR}")
add_custom_target(vorpa_py ALL DEPENDS ${VORPA_PY_DIR}/assembled)

install(FILES ${vorpa_py_package_files} DESTINATION python COMPONENT vorpa_distribution)
install(FILES ${vorpa_py_modules} DESTINATION python/vorpa_py COMPONENT vorpa_distribution)
install(TARGETS vorpa_runtime_shared
        LIBRARY DESTINATION python/vorpa_py/runtime/lib COMPONENT vorpa_distribution)
install(FILES ${vorpa_py_config}/vorpaConfig.cmake ${vorpa_py_config}/vorpaConfigVersion.cmake
        DESTINATION python/vorpa_py/runtime/lib/cmake/vorpa COMPONENT vorpa_distribution)
install(FILES ${CMAKE_SOURCE_DIR}/include/vorpa.h
        DESTINATION python/vorpa_py/runtime/include COMPONENT vorpa_distribution)
