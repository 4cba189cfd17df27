# Fixtures made from Lean's printed compiler IR: vorpa_lean_ir_fixtures(<target> <folder>)
# converts every <folder>/**/*.ir with scripts/lean-ir-fixture into a Bridge IR program in the
# readable JSON form and encodes it with scripts/cbor-fixture, into
# ${CMAKE_BINARY_DIR}/<folder>/**/*.json and *.cbor, when <target> is built.
function(vorpa_lean_ir_fixtures target folder)
    set(source_dir ${CMAKE_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*.ir)
    set(outputs)
    foreach(relative ${sources})
        string(REGEX REPLACE "\\.ir$" "" stem ${relative})
        set(json ${CMAKE_BINARY_DIR}/${folder}/${stem}.json)
        set(cbor ${CMAKE_BINARY_DIR}/${folder}/${stem}.cbor)
        get_filename_component(output_dir ${json} DIRECTORY)
        add_custom_command(OUTPUT ${json} ${cbor}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${CMAKE_SOURCE_DIR}/scripts/lean-ir-fixture ${source_dir}/${relative} ${json}
            COMMAND ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture ${json} ${cbor}
            DEPENDS ${source_dir}/${relative} ${CMAKE_SOURCE_DIR}/scripts/lean-ir-fixture
                    ${CMAKE_SOURCE_DIR}/scripts/cbor-fixture
            COMMENT "Converting ${folder}/${relative}")
        list(APPEND outputs ${json} ${cbor})
    endforeach()
    add_custom_target(${target} DEPENDS ${outputs})
endfunction()
