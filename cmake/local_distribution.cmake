# The contents of a local distribution, which `vorpa-dist local DIR` copies into DIR.
#
# Every entry of cmake/distribution_contents.cmake (vorpa_distribution_entry) becomes an
# install rule of the component vorpa_distribution below share/vorpa/distribution. An
# installation of vorpa holds that tree below its prefix; the build tree holds the same tree
# in build/share/vorpa/distribution, installed there anew whenever vorpa-dist is built. Either
# way vorpa-dist finds it beside the bin/ directory it runs from.
set(VORPA_DISTRIBUTION_CONTENTS share/vorpa/distribution)

add_custom_target(vorpa_distribution_contents
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DCONTENTS=${VORPA_DISTRIBUTION_CONTENTS}
            -P ${CMAKE_CURRENT_LIST_DIR}/stage_distribution_contents.cmake
    COMMENT "Installing the local distribution contents into ${VORPA_DISTRIBUTION_CONTENTS}"
    VERBATIM)

# vorpa_distribution_entry(TARGET <target>... TO <place> [DEPENDS <target>...])
# vorpa_distribution_entry(FILE <file>... TO <place> [DEPENDS <target>...])
# vorpa_distribution_entry(DIRECTORY <dir> TO <place> [EXCLUDE <glob>...] [DEPENDS <target>...])
#
# Puts the targets' files, the files, or what the directory holds into the directory <place>
# of the distribution ("." is its top). Files made by the build name the targets that make
# them in DEPENDS; EXCLUDE leaves out what matches a glob (a name or a directory's name,
# `__pycache__`, `*.pyc`) anywhere below a directory.
function(vorpa_distribution_entry kind)
    cmake_parse_arguments(arg "" "TO" "EXCLUDE;DEPENDS" ${ARGN})
    if(NOT arg_TO OR NOT arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vorpa_distribution_entry(${kind} ...) needs what to copy and TO")
    endif()
    set(destination ${VORPA_DISTRIBUTION_CONTENTS}/${arg_TO})
    if(kind STREQUAL "TARGET")
        install(TARGETS ${arg_UNPARSED_ARGUMENTS}
                ARCHIVE DESTINATION ${destination} COMPONENT vorpa_distribution
                LIBRARY DESTINATION ${destination} COMPONENT vorpa_distribution
                RUNTIME DESTINATION ${destination} COMPONENT vorpa_distribution)
        add_dependencies(vorpa_distribution_contents ${arg_UNPARSED_ARGUMENTS})
    elseif(kind STREQUAL "FILE")
        install(FILES ${arg_UNPARSED_ARGUMENTS} DESTINATION ${destination}
                COMPONENT vorpa_distribution)
    elseif(kind STREQUAL "DIRECTORY")
        set(excluded)
        foreach(glob IN LISTS arg_EXCLUDE)
            list(APPEND excluded PATTERN ${glob} EXCLUDE)
        endforeach()
        foreach(dir IN LISTS arg_UNPARSED_ARGUMENTS)
            install(DIRECTORY ${dir}/ DESTINATION ${destination} COMPONENT vorpa_distribution
                    ${excluded})
        endforeach()
    else()
        message(FATAL_ERROR "vorpa_distribution_entry: ${kind} is not TARGET, FILE or DIRECTORY")
    endif()
    if(arg_DEPENDS)
        add_dependencies(vorpa_distribution_contents ${arg_DEPENDS})
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/distribution_contents.cmake)
add_dependencies(vorpa-dist vorpa_distribution_contents)
