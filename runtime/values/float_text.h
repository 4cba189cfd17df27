#pragma once

// Texts of floating-point numbers, always with '.' as the decimal point whatever the C
// locale of the program says.

#include <string>

namespace vorpa::runtime {

// The text of a Float: fixed point with six decimals, never an exponent ("1.000000",
// "-0.000000"); "NaN", "inf" and "-inf" for the values that have no digits.
std::string float_text(double x);

// x with `precision` (1 to 65536) significant digits in the manner of C's %.Pg: fixed
// notation for decimal exponents from -4 to precision - 1, else exponent notation with at
// least two exponent digits, trailing zeros of the fraction removed. Zero of either sign is
// "0"; NaN and the infinities are "NaN", "inf" and "-inf".
std::string float_to_text(double x, int precision);

// The text without the trailing zeros of its fraction, and without the point when nothing
// follows it; a text without a point is returned as it is.
std::string trim_fraction_zeros(std::string text);

}  // namespace vorpa::runtime
