// The number primitives as generated C code calls them: number_calls.c (built with gcc and,
// where it is installed, clang) runs generated cases of every family, and Python's integers,
// exact rationals and doubles say what Lean's results are; the C math functions are held to
// the C library's own results bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/wire/primitive_list.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The builds of number_calls.c: gcc's always, clang's where clang-14 is installed.
std::vector<std::string> programs() {
    std::vector<std::string> found{VORPA_NUMBER_CALLS};
    if (std::strlen(VORPA_NUMBER_CALLS_CLANG) > 0) found.emplace_back(VORPA_NUMBER_CALLS_CLANG);
    return found;
}

std::vector<std::string> generated_cases(const std::string& family, int count) {
    const vorpa::test::ProgramRun run = vorpa::test::run_program(
        "python3", {VORPA_NUMBER_CASES_SCRIPT, family, std::to_string(count), "2026"});
    EXPECT_EQ(run.status, 0) << run.err;
    return lines_of(run.out);
}

void expect_same(const std::vector<std::string>& cases, const std::vector<std::string>& expected,
                 const std::vector<std::string>& ours, const std::string& program) {
    ASSERT_EQ(ours.size(), cases.size()) << program;
    ASSERT_EQ(expected.size(), cases.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (ours[i] != expected[i] && ++mismatches <= 10) {
            ADD_FAILURE() << program << ": " << cases[i] << ": ours " << ours[i] << ", expected "
                          << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0u) << program;
}

constexpr int kCasesPerFamily = 100000;

class PythonAgrees : public testing::TestWithParam<const char*> {};

TEST_P(PythonAgrees, OnGeneratedCases) {
    const std::vector<std::string> cases = generated_cases(GetParam(), kCasesPerFamily);
    ASSERT_EQ(cases.size(), static_cast<size_t>(kCasesPerFamily));
    const std::vector<std::string> expected = python_reference("numbers", cases);
    for (const std::string& program : programs())
        expect_same(cases, expected, run_on_cases(program, {}, cases), program);
}

INSTANTIATE_TEST_SUITE_P(numbers, PythonAgrees,
                         testing::Values("nat", "int", "unsigned", "signed", "conversions", "float",
                                         "float32"));

// ---- the C math functions against <math.h> ----

double double_of_bits(const std::string& hex) {
    const uint64_t bits = std::stoull(hex, nullptr, 16);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

float float_of_bits(const std::string& hex) {
    const auto bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The bits of a result, as number_calls.c prints those of a C math function.
template <typename Float>
std::string show(Float x) {
    char text[20];
    if constexpr (sizeof(Float) == 8) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    } else {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        std::snprintf(text, sizeof text, "%08x", bits);
    }
    return text;
}

// Each function and its single-precision twin, whose name ends in "f".
struct Unary {
    const char* name;
    double (*precise)(double);
    float (*single)(float);
};
const Unary kUnary[] = {
    {"acos", ::acos, ::acosf},    {"acosh", ::acosh, ::acoshf}, {"asin", ::asin, ::asinf},
    {"asinh", ::asinh, ::asinhf}, {"atan", ::atan, ::atanf},    {"atanh", ::atanh, ::atanhf},
    {"cbrt", ::cbrt, ::cbrtf},    {"ceil", ::ceil, ::ceilf},    {"cos", ::cos, ::cosf},
    {"cosh", ::cosh, ::coshf},    {"exp", ::exp, ::expf},       {"exp2", ::exp2, ::exp2f},
    {"fabs", ::fabs, ::fabsf},    {"floor", ::floor, ::floorf}, {"log", ::log, ::logf},
    {"log10", ::log10, ::log10f}, {"log2", ::log2, ::log2f},    {"round", ::round, ::roundf},
    {"sin", ::sin, ::sinf},       {"sinh", ::sinh, ::sinhf},    {"sqrt", ::sqrt, ::sqrtf},
    {"tan", ::tan, ::tanf},       {"tanh", ::tanh, ::tanhf},
};

std::string math_reference(const std::string& line) {
    std::istringstream in(line);
    std::string name, a, b;
    in >> name >> a >> b;
    if (name == "atan2") return show(::atan2(double_of_bits(a), double_of_bits(b)));
    if (name == "atan2f") return show(::atan2f(float_of_bits(a), float_of_bits(b)));
    if (name == "pow") return show(::pow(double_of_bits(a), double_of_bits(b)));
    if (name == "powf") return show(::powf(float_of_bits(a), float_of_bits(b)));
    for (const Unary& f : kUnary) {
        if (name == f.name) return show(f.precise(double_of_bits(a)));
        if (name == std::string(f.name) + "f") return show(f.single(float_of_bits(a)));
    }
    return "no reference for " + name;
}

TEST(numbers, MathFunctionsAreTheCLibrarys) {
    const std::vector<std::string> cases = generated_cases("math", kCasesPerFamily);
    std::vector<std::string> expected;
    for (const std::string& line : cases)
        expected.push_back(math_reference(line));
    for (const std::string& program : programs())
        expect_same(cases, expected, run_on_cases(program, {}, cases), program);
}

// ---- fixed examples, panics, and the list of primitives ----

TEST(numbers, LeanResultsOfTheEdgeCases) {
    const struct {
        const char* line;
        const char* result;
    } cases[] = {
        {"lean_int_ediv -7 2", "-4"},
        {"lean_int_emod -7 2", "1"},
        {"lean_int_div -7 2", "-3"},
        {"lean_int_mod -7 2", "-1"},
        {"lean_int_emod 7 -2", "1"},
        {"lean_int_ediv 7 -2", "-3"},
        {"lean_int_div 5 0", "0"},
        {"lean_int_mod -5 0", "-5"},
        {"lean_int_neg_succ_of_nat 4", "-5"},
        {"lean_nat_sub 3 5", "0"},
        {"lean_nat_div 7 0", "0"},
        {"lean_nat_mod 7 0", "7"},
        {"lean_nat_log2 0", "0"},
        {"lean_nat_pred 0", "0"},
        {"lean_nat_gcd 0 0", "0"},
        {"lean_nat_shiftl 0 18446744073709551616", "0"},
        {"lean_uint8_shift_left 1 9", "2"},
        {"lean_uint8_log2 0", "0"},
        {"lean_int8_div 128 255", "128"},  // Int8.minValue / -1
        {"lean_int8_mod 128 255", "0"},
        {"lean_int8_shift_right 128 255", "255"},  // a count of -1 shifts by 7
        {"lean_int8_abs 128", "128"},
        {"lean_float_to_uint8 4072c00000000000", "255"},  // 300.0
        {"lean_float_to_int8 c072c00000000000", "128"},   // -300.0 saturates at -128
        {"lean_float_to_uint64 fff8000000000000", "0"},
        {"lean_float_of_bits 9218868437227405313", "7ff8000000000000"},
        {"lean_float32_of_bits 2139095041", "7fc00000"},
        {"lean_float_to_bits fff8000000000001", "9221120237041090560"},
        {"lean_float_to_string 8000000000000000", "-0.000000"},
        {"lean_float_frexp 7ff0000000000000", "7ff0000000000000 0"},
        {"lean_float_scaleb 3ff0000000000000 -18446744073709551616", "0000000000000000"},
        {"lean_float_scaleb bff0000000000000 18446744073709551616", "fff0000000000000"},
        {"lean_uint64_mix_hash 0 0", "3866779316627607737"},  // m * m
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.emplace_back(c.line);
    for (const std::string& program : programs()) {
        const std::vector<std::string> results = run_on_cases(program, {}, lines);
        ASSERT_EQ(results.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(results[i], cases[i].result) << program << ": " << lines[i];
    }
}

TEST(numbers, ExponentsFrom2To32AreInternalPanics) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"lean_nat_pow 2 4294967296", "INTERNAL PANIC: Nat.pow exponent is too big\n"},
        {"lean_nat_pow 0 18446744073709551616", "INTERNAL PANIC: Nat.pow exponent is too big\n"},
        {"lean_nat_shiftl 1 4294967296", "INTERNAL PANIC: Nat.shiftl exponent is too big\n"},
    };
    for (const auto& c : cases) {
        vorpa::test::TempDirectory directory;
        const auto path = directory.write("cases.txt", std::string(c.line) + "\n");
        const vorpa::test::ProgramRun run =
            vorpa::test::run_program(VORPA_NUMBER_CALLS, {path.string()});
        EXPECT_EQ(run.status, 1) << c.line;
        const std::string& message = c.message;
        ASSERT_GE(run.err.size(), message.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message) << c.line;
    }
}

// number_calls.c calls every primitive of the Float, Int, Nat and fixed-width tables of the
// primitive list, and Bool's strict and/or: nothing more and nothing less.
TEST(numbers, EveryNumberPrimitiveIsCalled) {
    std::set<std::string> listed{"lean_strict_and", "lean_strict_or"};
    for (const wire::PrimitiveTable& table : wire::kPrimitiveTables) {
        const std::string_view module = table.module;
        if (module.find("floating point") == std::string_view::npos &&
            module.find("(Int)") == std::string_view::npos &&
            module.find("(Nat)") == std::string_view::npos &&
            module.find("fixed-width") == std::string_view::npos) {
            continue;
        }
        for (size_t i = 0; i < table.count; ++i)
            listed.emplace(table.records[i].name);
    }
    EXPECT_EQ(listed.size(), 401u);
    const vorpa::test::ProgramRun run = vorpa::test::run_program(VORPA_NUMBER_CALLS, {"--names"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = lines_of(run.out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), listed);
    EXPECT_EQ(names.size(), listed.size());
}

}  // namespace
}  // namespace vorpa::runtime::test
