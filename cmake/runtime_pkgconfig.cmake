# vorpa-runtime.pc, through which SwiftPM finds the static runtime without unsafe linker flags.
# Its library directory holds the static archive alone: beside the shared library of the same
# name the linker would take that one, and SwiftPM passes no run path to find it.
#
# Two of them: the distribution's (runtime/lib/pkgconfig, relative to where it lies), and the
# checkout's in build/swift/pkgconfig, over include/ and this build's archive, for VorpaKit's
# own tests and for a host package built against the checkout.

set(vorpa_pc_prefix "\${pcfiledir}/../..")
set(vorpa_pc_includedir "\${prefix}/include")
set(vorpa_pc_libdir "\${prefix}/lib/static")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/vorpa-runtime.pc.in
               ${vorpa_package_dir}/pkgconfig/vorpa-runtime.pc @ONLY)

set(VORPA_SWIFT_PKG_CONFIG_PATH ${CMAKE_BINARY_DIR}/swift/pkgconfig)
set(vorpa_pc_prefix ${CMAKE_BINARY_DIR}/swift)
set(vorpa_pc_includedir ${CMAKE_SOURCE_DIR}/include)
set(vorpa_pc_libdir ${CMAKE_BINARY_DIR}/swift/lib)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/vorpa-runtime.pc.in
               ${VORPA_SWIFT_PKG_CONFIG_PATH}/vorpa-runtime.pc @ONLY)
add_custom_target(vorpa_runtime_pkgconfig ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vorpa_pc_libdir}
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vorpa_runtime>
            ${vorpa_pc_libdir}/$<TARGET_FILE_NAME:vorpa_runtime>
    DEPENDS vorpa_runtime
    VERBATIM)
unset(vorpa_pc_prefix)
unset(vorpa_pc_includedir)
unset(vorpa_pc_libdir)
