// Texts of floats: six fixed decimals and %.Pg-style significant digits, beside Python's own
// formatting of the same doubles.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/values/float_text.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

uint64_t bits_of(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}

double double_of(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

TEST(FloatText, SixDecimals) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1.0, "1.000000"},       {0.1, "0.100000"},
        {2.5e-7, "0.000000"},    {1e21, "1000000000000000000000.000000"},
        {-0.0, "-0.000000"},     {100.0, "100.000000"},
        {1.0000005, "1.000001"},  // just above the decimal tie in binary
        {1.0000015, "1.000001"},  // just below it
        {-2.5, "-2.500000"},     {kInf, "inf"},
        {-kInf, "-inf"},         {kNaN, "NaN"},
        {-kNaN, "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.x), c.text);
    }

    vorpa_obj s = vorpa_lean_float_to_string(-1.5);
    EXPECT_EQ(std::string(string_data(s), as<StringObject>(s)->size - 1), "-1.500000");
    EXPECT_EQ(as<StringObject>(s)->length, 9u);
    vorpa_dec(s);
}

TEST(FloatText, SignificantDigits) {
    const struct {
        double x;
        int precision;
        const char* text;
    } cases[] = {
        {100000.0, 6, "100000"},
        {1000000.0, 6, "1e+06"},
        {0.0001, 6, "0.0001"},
        {0.00001, 6, "1e-05"},
        {1.5, 6, "1.5"},
        {123456789.0, 6, "1.23457e+08"},
        {-2.5, 6, "-2.5"},
        {1e100, 6, "1e+100"},
        {-0.0, 6, "0"},
        {0.0, 1, "0"},
        {0.1, 17, "0.10000000000000001"},
        {100.0, 17, "100"},
        {9.9999996, 7, "10"},
        {2.5, 1, "2"},
        {3.5, 1, "4"},
        {0.5, 1, "0.5"},
        {5e-324, 17, "4.9406564584124654e-324"},
        {1.7976931348623157e308, 17, "1.7976931348623157e+308"},
        {kNaN, 6, "NaN"},
        {kInf, 17, "inf"},
        {-kInf, 1, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_to_text(c.x, c.precision), c.text);
    }
    // The widest precision writes every digit of the exact binary value, then the zeros go.
    EXPECT_EQ(float_to_text(0.5, 65536), "0.5");
    EXPECT_EQ(float_to_text(std::ldexp(1.0, -1074), 65536).size(), 751u + 6);  // d.ddde-324
}

TEST(FloatText, TrimFractionZeros) {
    EXPECT_EQ(trim_fraction_zeros("1.500"), "1.5");
    EXPECT_EQ(trim_fraction_zeros("2.000"), "2");
    EXPECT_EQ(trim_fraction_zeros("100"), "100");
    EXPECT_EQ(trim_fraction_zeros("-0.0"), "-0");
}

// A program that sets a locale whose decimal point is a comma changes what printf writes, not
// what Lean sees. The locale is compiled for the test from the system's locale sources.
TEST(FloatText, DecimalPointIgnoresTheLocale) {
    vorpa::test::TempDirectory locales;
    const auto compiled = vorpa::test::run_program(
        "localedef", {"-i", "de_DE", "-f", "UTF-8", (locales.path() / "de_DE.UTF-8").string()});
    if (compiled.status != 0) GTEST_SKIP() << "cannot compile de_DE: " << compiled.err;
    vorpa::test::ScopedEnv env;
    env.set("LOCPATH", locales.path().string());
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[8];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    EXPECT_EQ(float_text(1.5), "1.500000");
    EXPECT_EQ(float_to_text(1234.5678, 6), "1234.57");
    EXPECT_EQ(float_to_text(-1.25e-7, 6), "-1.25e-07");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Doubles from every corner: random bit patterns (subnormals, huge and tiny exponents, now and
// then NaN and infinities), everyday magnitudes, and binary fractions that are exact decimal
// ties at small precisions.
std::vector<double> random_doubles(size_t count) {
    std::mt19937_64 random(20240613);
    std::uniform_real_distribution<double> everyday(-1e6, 1e6);
    std::vector<double> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        switch (i % 4) {
            case 0:
            case 1:
                values.push_back(double_of(random()));
                break;
            case 2:
                values.push_back(everyday(random));
                break;
            default:
                values.push_back(std::ldexp(static_cast<double>(random() % 100000),
                                            -static_cast<int>(random() % 12)));
                break;
        }
    }
    return values;
}

TEST(FloatText, MatchesPythonOnRandomDoubles) {
    const std::vector<double> values = random_doubles(100000);
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    char bits[17];
    for (double x : values) {
        std::snprintf(bits, sizeof(bits), "%016llx", static_cast<unsigned long long>(bits_of(x)));
        for (int precision : {1, 6, 7, 17}) {
            cases.push_back("g " + std::to_string(precision) + " " + bits);
            ours.push_back(float_to_text(x, precision));
        }
        cases.push_back(std::string("f 6 ") + bits);
        ours.push_back(float_text(x));
    }
    test::expect_python_agrees("float", cases, ours);
}

}  // namespace
}  // namespace vorpa::runtime
