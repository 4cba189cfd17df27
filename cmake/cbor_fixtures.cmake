# Test fixtures written as JSON and encoded to CBOR by scripts/cbor-fixture (with the Python
# module cbor2, so readers are checked against an encoder that is not ours).
# vorpa_cbor_fixtures(<target> <folder> [KEYS_AS_WRITTEN <stem>...]) encodes every
# <folder>/*.json into ${CMAKE_BINARY_DIR}/<folder>/*.cbor, relative to the source root, when
# <target> is built. Each stem named after KEYS_AS_WRITTEN is encoded a second time with its
# keys in the JSON's order, into <stem>.as-written.cbor.
function(vorpa_cbor_fixtures target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "KEYS_AS_WRITTEN")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.json)
    set(output_dir ${CMAKE_BINARY_DIR}/${folder})
    set(outputs)
    foreach(source ${sources})
        get_filename_component(stem ${source} NAME_WE)
        set(output ${output_dir}/${stem}.cbor)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture ${source} ${output}
            DEPENDS ${source} ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture
            COMMENT "Encoding ${folder}/${stem}.cbor")
        list(APPEND outputs ${output})
    endforeach()
    foreach(stem ${arg_KEYS_AS_WRITTEN})
        set(source ${CMAKE_SOURCE_DIR}/${folder}/${stem}.json)
        set(output ${output_dir}/${stem}.as-written.cbor)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture --keys-as-written ${source} ${output}
            DEPENDS ${source} ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture
            COMMENT "Encoding ${folder}/${stem}.as-written.cbor")
        list(APPEND outputs ${output})
    endforeach()
    add_custom_target(${target} DEPENDS ${outputs})
endfunction()
