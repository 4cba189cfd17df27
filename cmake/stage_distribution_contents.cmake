# cmake -DBUILD_DIR=... -DCONTENTS=... -P: installs the local distribution contents into
# BUILD_DIR/CONTENTS, afresh so that nothing an earlier build put there lingers.
file(REMOVE_RECURSE ${BUILD_DIR}/${CONTENTS})
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component vorpa_distribution
            --prefix ${BUILD_DIR}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot install the distribution contents into "
                        "${BUILD_DIR}/${CONTENTS}:\n${output}")
endif()
