#pragma once

// Shared pieces of the object model's tests.

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/core/constructors.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// An object's first word: its header, as the C side sees it.
inline uint64_t header_word(vorpa_obj o) {
    uint64_t word;
    std::memcpy(&word, o, sizeof(word));
    return word;
}

// The bytes of a text, as the runtime's byte-taking functions want them.
inline const uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// An external class whose objects own nothing.
inline const ExternalClass kInertClass{[](void*) {}, [](void*, ObjectVisitor, void*) {}};

}  // namespace vorpa::runtime
