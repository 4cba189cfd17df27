#pragma once

// Shared pieces of the IO tests: Strings, byte arrays and the two sides of IO results.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::test {

inline vorpa_obj text(std::string_view bytes) {
    return runtime::mk_string_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size());
}

// A String made through the object API, as generated code makes one.
inline vorpa_obj string_of(std::string_view text) {
    return runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string text_of(vorpa_obj string) {
    return runtime::copy_string_bytes(string);
}

inline vorpa_obj byte_array(std::string_view bytes) {
    return runtime::mk_byte_array(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string bytes_of(vorpa_obj array) {
    return {reinterpret_cast<const char*>(runtime::scalar_array_data(array)),
            runtime::as<runtime::ScalarArrayObject>(array)->size};
}

// The value of a success (the result is consumed); a failure fails the test with its text.
inline vorpa_obj ok_value(vorpa_obj result) {
    if (vorpa_ptr_tag(result) != 0) {
        vorpa_obj error = vorpa_ctor_get(result, 0);
        ADD_FAILURE() << "IO failure: " << text_of(vorpa_ctor_get(error, 0));
    }
    vorpa_obj value = vorpa_ctor_get(result, 0);
    vorpa_inc(value);
    vorpa_dec(result);
    return value;
}

// A success whose value is not needed (consumed).
inline void expect_ok(vorpa_obj result) {
    vorpa_dec(ok_value(result));
}

// The constructor call behind a failure (consumed); the stubs must be registered.
inline ExportCall failure_call(vorpa_obj result) {
    EXPECT_EQ(vorpa_ptr_tag(result), 1) << "expected a failure";
    vorpa_dec(result);
    return stub_export_calls().empty() ? ExportCall{} : stub_export_calls().back();
}

}  // namespace vorpa::test
