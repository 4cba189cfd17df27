# Warnings for our own targets: call vorpa_warnings(<target>).
function(vorpa_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
