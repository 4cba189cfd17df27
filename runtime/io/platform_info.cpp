// What a Lean program can ask about the platform it runs on and the Lean it was built for.
// The runtime is built from no Lean commit, so the commit hash is empty.

#include <cstdint>
#include <cstring>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

constexpr size_t kVersionMajor = 4;
constexpr size_t kVersionMinor = 34;
constexpr size_t kVersionPatch = 1;

vorpa_obj mk_ascii_string(const char* text) {
    const size_t size = std::strlen(text);
    return vorpa_mk_string_unchecked(reinterpret_cast<const uint8_t*>(text), size, size);
}

}  // namespace

// Each takes a unit argument, a scalar.

extern "C" vorpa_obj vorpa_lean_system_platform_nbits(vorpa_obj) {
    return vorpa_box(sizeof(void*) * 8);
}

extern "C" uint8_t vorpa_lean_system_platform_windows(vorpa_obj) {
    return 0;
}

extern "C" uint8_t vorpa_lean_system_platform_osx(vorpa_obj) {
    return 0;
}

extern "C" uint8_t vorpa_lean_system_platform_linux(vorpa_obj) {
    return 1;
}

extern "C" uint8_t vorpa_lean_system_platform_emscripten(vorpa_obj) {
    return 0;
}

extern "C" vorpa_obj vorpa_lean_system_platform_target(vorpa_obj) {
    return mk_ascii_string(VORPA_RUNTIME_TARGET_TRIPLE);
}

extern "C" vorpa_obj vorpa_lean_version_get_major(vorpa_obj) {
    return vorpa_box(kVersionMajor);
}

extern "C" vorpa_obj vorpa_lean_version_get_minor(vorpa_obj) {
    return vorpa_box(kVersionMinor);
}

extern "C" vorpa_obj vorpa_lean_version_get_patch(vorpa_obj) {
    return vorpa_box(kVersionPatch);
}

extern "C" uint8_t vorpa_lean_version_get_is_release(vorpa_obj) {
    return 1;
}

extern "C" vorpa_obj vorpa_lean_version_get_special_desc(vorpa_obj) {
    return mk_empty_string();
}

extern "C" vorpa_obj vorpa_lean_get_githash(vorpa_obj) {
    return mk_empty_string();
}

extern "C" uint8_t vorpa_lean_internal_is_stage0(vorpa_obj) {
    return 0;
}

extern "C" uint8_t vorpa_lean_internal_has_llvm_backend(vorpa_obj) {
    return 0;
}
