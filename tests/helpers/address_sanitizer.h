#pragma once

// VORPA_UNDER_ADDRESS_SANITIZER is defined when the program is built with AddressSanitizer,
// whose shadow memory takes more address space than the limits some tests set. GCC says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VORPA_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORPA_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
