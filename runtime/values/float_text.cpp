#include "runtime/values/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {
namespace {

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == '.';
}

// A program may have set a C locale whose decimal point is ',' (or several bytes): every
// run of other characters in printf's output is that point.
std::string with_ascii_point(std::string text) {
    if (std::all_of(text.begin(), text.end(), is_number_char)) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (is_number_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        out.push_back('.');
        while (i < text.size() && !is_number_char(text[i]))
            ++i;
    }
    return out;
}

// One double through printf's "%.*e" or "%.*f", which round the exact binary value to the
// nearest digits, ties to even.
std::string print_double(const char* format, int digits, double x) {
    char small[64];
    const int length = std::snprintf(small, sizeof(small), format, digits, x);
    std::string text;
    if (static_cast<size_t>(length) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length));
        std::snprintf(text.data(), text.size() + 1, format, digits, x);
    }
    return with_ascii_point(std::move(text));
}

// The texts of the values that have no digits, or null.
const char* non_finite_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return nullptr;
}

}  // namespace

std::string float_text(double x) {
    if (const char* text = non_finite_text(x)) return text;
    return print_double("%.*f", 6, x);
}

std::string float_to_text(double x, int precision) {
    if (x == 0) return "0";
    if (const char* text = non_finite_text(x)) return text;
    const std::string exponent_form = print_double("%.*e", precision - 1, x);
    const size_t e = exponent_form.find('e');
    const long exponent = std::strtol(exponent_form.c_str() + e + 1, nullptr, 10);
    if (exponent < -4 || exponent >= precision) {
        // printf already writes the exponent's sign and at least two of its digits.
        return trim_fraction_zeros(exponent_form.substr(0, e)) + exponent_form.substr(e);
    }
    const int decimals = exponent < precision - 1 ? precision - 1 - static_cast<int>(exponent) : 0;
    return trim_fraction_zeros(print_double("%.*f", decimals, x));
}

std::string trim_fraction_zeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace vorpa::runtime

extern "C" vorpa_obj vorpa_lean_float_to_string(double a0) {
    const std::string text = vorpa::runtime::float_text(a0);
    return vorpa::runtime::mk_string_object(reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size());
}

// A Float32 prints as the Float of the same value.
extern "C" vorpa_obj vorpa_lean_float32_to_string(float a0) {
    return vorpa_lean_float_to_string(static_cast<double>(a0));
}
