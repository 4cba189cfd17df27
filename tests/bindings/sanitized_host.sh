# Sourced by the binding tests that build a C host against a build's distribution.
# sanitized_host_options BUILD_DIR sets the array `host_options`: for a sanitizer build, the
# CMake options that build the host with the same compiler and the sanitizers (its runtime
# library needs their runtime, and the host is checked by them too); else nothing.
sanitized_host_options() {
    local cache="$1/CMakeCache.txt" compiler link="-fsanitize=address,undefined"
    host_options=()
    grep -q '^VORPA_SANITIZE:BOOL=ON$' "$cache" || return 0
    compiler=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$cache")
    # clang links a C program with the C half of UBSan's runtime; the runtime library is C++.
    case "$(basename "$compiler")" in
    clang*) link="$link -fsanitize-link-c++-runtime -lstdc++" ;;
    esac
    host_options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_COMPILER=$compiler"
        "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
        "-DCMAKE_EXE_LINKER_FLAGS=$link")
}
