# BLAKE3 from the official C sources that Debian's librust-blake3-dev ships, compiled in place
# (never copied into this repository): the portable code plus the x86-64 SIMD kernels, which
# blake3_dispatch.c picks at run time.
file(GLOB _vorpa_blake3_candidates LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT _vorpa_blake3_candidates COMPARE NATURAL ORDER DESCENDING)
find_path(BLAKE3_C_DIR blake3.h PATHS ${_vorpa_blake3_candidates} NO_DEFAULT_PATH
          DOC "The c/ folder of the BLAKE3 sources (Debian: librust-blake3-dev)")
if(NOT BLAKE3_C_DIR)
    message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev "
                        "(scripts/setup) or set BLAKE3_C_DIR")
endif()

add_library(vorpa_blake3 STATIC
    ${BLAKE3_C_DIR}/blake3.c
    ${BLAKE3_C_DIR}/blake3_dispatch.c
    ${BLAKE3_C_DIR}/blake3_portable.c
)
target_include_directories(vorpa_blake3 SYSTEM PUBLIC ${BLAKE3_C_DIR})
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(vorpa_blake3 PRIVATE
        ${BLAKE3_C_DIR}/blake3_sse2.c
        ${BLAKE3_C_DIR}/blake3_sse41.c
        ${BLAKE3_C_DIR}/blake3_avx2.c
        ${BLAKE3_C_DIR}/blake3_avx512.c
    )
    set_source_files_properties(${BLAKE3_C_DIR}/blake3_sse2.c TARGET_DIRECTORY vorpa_blake3
                                PROPERTIES COMPILE_OPTIONS "-msse2")
    set_source_files_properties(${BLAKE3_C_DIR}/blake3_sse41.c TARGET_DIRECTORY vorpa_blake3
                                PROPERTIES COMPILE_OPTIONS "-msse4.1")
    set_source_files_properties(${BLAKE3_C_DIR}/blake3_avx2.c TARGET_DIRECTORY vorpa_blake3
                                PROPERTIES COMPILE_OPTIONS "-mavx2")
    set_source_files_properties(${BLAKE3_C_DIR}/blake3_avx512.c TARGET_DIRECTORY vorpa_blake3
                                PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512vl")
else()
    target_compile_definitions(vorpa_blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41
                               BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

# A third-party hash checked by its own authors: the sanitizer build keeps it optimised and
# uninstrumented, since the tool digests whole files (its own executable among them) and an
# instrumented -O0 hash turns each of those into minutes.
if(VORPA_SANITIZE)
    target_compile_options(vorpa_blake3 PRIVATE -O2 -fno-sanitize=all)
endif()
