// The number primitives as generated C code calls them: number_calls.c (built with gcc and,
// where it is installed, clang) runs generated cases of every family, and Python's integers,
// exact rationals and doubles say what Lean's results are; the C math functions are held to
// the C library's own results bit for bit. Where the build has the wasm32-wasip1 runtime, the
// same program built for it runs under Node.js's WASI against Lean with a 32-bit word.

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

// Checks the number primitives by running each build of number_calls.c on case lines, one case per
// line, and comparing each printed result line with an expected one. A Python script generates
// cases per family, and `python_reference` turns those same lines into Lean's expected results.
// `run_on_cases` feeds them to the gcc build, to the clang build when present, and on a 32-bit
// word to the wasm build under Node.js. `expect_same` then compares line by line. Fixed tables
// cover the word-width and edge cases, the C math functions are held to the host library's bits,
// panics are checked by exit status and stderr, and `--names` must print exactly the number tables
// of the primitive list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The builds of number_calls.c: gcc's always, clang's where clang-14 is installed.
std::vector<std::string> programs() {
    // The gcc build is always there; the clang macro is an empty string when clang is absent, so
    // `strlen` decides whether a second program runs.
    std::vector<std::string> found{VORPA_NUMBER_CALLS};
    if (std::strlen(VORPA_NUMBER_CALLS_CLANG) > 0) found.emplace_back(VORPA_NUMBER_CALLS_CLANG);
    return found;
}

// USize and ISize have `word_bits` bits in the cases.
std::vector<std::string> generated_cases(const std::string& family, int count, int word_bits = 64) {
    // The script gets the family, the count, a fixed third argument and the word width, and prints
    // one case per line. EXPECT is used because an ASSERT cannot return from a function with a
    // value; a failed script yields too few lines, which the callers' size checks catch.
    const vorpa::test::ProgramRun run = vorpa::test::run_program(
        "python3", {VORPA_NUMBER_CASES_SCRIPT, family, std::to_string(count), "2026",
                    std::to_string(word_bits)});
    EXPECT_EQ(run.status, 0) << run.err;
    return lines_of(run.out);
}

void expect_same(const std::vector<std::string>& cases, const std::vector<std::string>& expected,
                 const std::vector<std::string>& ours, const std::string& program) {
    // An ASSERT here returns only from this helper, so the caller's loop still goes on to the next
    // build.
    ASSERT_EQ(ours.size(), cases.size()) << program;
    ASSERT_EQ(expected.size(), cases.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // `++mismatches` runs only when the lines differ, so every difference is counted but only
        // the first ten are printed.
        if (ours[i] != expected[i] && ++mismatches <= 10) {
            ADD_FAILURE() << program << ": " << cases[i] << ": ours " << ours[i] << ", expected "
                          << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0u) << program;
}

// Native builds get 100000 cases per family; the wasm run below uses 20000.
constexpr int kCasesPerFamily = 100000;

class PythonAgrees : public testing::TestWithParam<const char*> {};

TEST_P(PythonAgrees, OnGeneratedCases) {
    const std::vector<std::string> cases = generated_cases(GetParam(), kCasesPerFamily);
    ASSERT_EQ(cases.size(), static_cast<size_t>(kCasesPerFamily));
    // Expected lines are computed once and reused for every build, since all builds must print the
    // same results.
    const std::vector<std::string> expected = python_reference("numbers", cases);
    for (const std::string& program : programs())
        expect_same(cases, expected, run_on_cases(program, {}, cases), program);
}

// One test instance per family, each with its own generated cases.
INSTANTIATE_TEST_SUITE_P(numbers, PythonAgrees,
                         testing::Values("nat", "int", "unsigned", "signed", "conversions", "float",
                                         "float32"));

// ---- the machine word: 64 bits here, 32 on wasm32 ----

// number_calls.c built for wasm32-wasip1, run by Node.js's WASI on a case file.
bool have_wasm_program() {
    // An empty macro means the build made no wasm32-wasip1 program.
    return std::strlen(VORPA_NUMBER_CALLS_WASM) > 0;
}

std::vector<std::string> run_wasm_on_cases(const std::vector<std::string>& cases) {
    // Node.js runs the WASI runner script with the wasm module as its argument, and the case lines
    // are fed as for a native build.
    return run_on_cases("node", {VORPA_RUN_WASI, VORPA_NUMBER_CALLS_WASM}, cases);
}

constexpr int kWasmCasesPerFamily = 20000;

class PythonAgreesOn32BitWord : public testing::TestWithParam<const char*> {};

TEST_P(PythonAgreesOn32BitWord, OnGeneratedCases) {
    // Skipped rather than failed when there is no wasm build.
    if (!have_wasm_program()) GTEST_SKIP() << "the build has no wasm32-wasip1 runtime";
    // A width of 32 keeps USize and ISize cases in 32-bit range, and the "numbers32" reference
    // computes Lean's results for that word.
    const std::vector<std::string> cases = generated_cases(GetParam(), kWasmCasesPerFamily, 32);
    ASSERT_EQ(cases.size(), static_cast<size_t>(kWasmCasesPerFamily));
    const std::vector<std::string> expected = python_reference("numbers32", cases);
    expect_same(cases, expected, run_wasm_on_cases(cases), "wasm32");
}

INSTANTIATE_TEST_SUITE_P(numbers, PythonAgreesOn32BitWord,
                         testing::Values("nat", "int", "unsigned", "signed", "conversions", "float",
                                         "float32"));

// What the width of the word decides: USize and ISize arithmetic, shift counts, conversions
// from floats, and the ranges of the Nat and Int scalars, with Lean's results on a 32-bit and
// a 64-bit word. Signed arguments are read as their bits.
TEST(numbers, WordSizeTable) {
    // Each row is a case line with the result on a 32-bit and on a 64-bit word. For example,
    // `lean_isize_div -6 2` is -3, printed as its unsigned bits: 2^32 - 3 = 4294967293 on 32 bits,
    // 2^64 - 3 on 64. `lean_usize_of_nat 4294967296` wraps 2^32 to 0 on 32 bits.
    // `lean_isize_shift_left 1 32` gives 1 on 32 bits, so the count 32 acts as 0 there.
    const struct {
        const char* line;
        const char* on32;
        const char* on64;
    } cases[] = {
        {"lean_isize_div -6 2", "4294967293", "18446744073709551613"},
        {"lean_isize_mod -7 2", "4294967295", "18446744073709551615"},
        {"lean_isize_dec_lt -1 0", "1", "1"},
        {"lean_isize_dec_le -1 0", "1", "1"},
        {"lean_isize_shift_right -8 1", "4294967292", "18446744073709551612"},
        {"lean_isize_shift_right -1 32", "4294967295", "18446744073709551615"},
        {"lean_isize_shift_left 1 32", "1", "4294967296"},
        {"lean_isize_abs -5", "5", "5"},
        {"lean_isize_div 2147483648 -1", "2147483648", "18446744071562067968"},
        {"lean_isize_to_float -1", "bff0000000000000", "bff0000000000000"},
        {"lean_isize_to_float32 -1", "bf800000", "bf800000"},
        {"lean_isize_to_int -1", "-1", "-1"},
        {"lean_isize_to_int -2147483648", "-80000000", "-80000000"},
        {"lean_isize_to_int64 -1", "18446744073709551615", "18446744073709551615"},
        {"lean_isize_of_int -4294967297", "4294967295", "18446744069414584319"},
        {"lean_int32_to_isize 2147483648", "2147483648", "18446744071562067968"},
        {"lean_usize_shift_left 1 32", "1", "4294967296"},
        {"lean_usize_shift_right 4294967295 32", "4294967295", "0"},
        {"lean_usize_shift_left 1 31", "2147483648", "2147483648"},
        {"lean_usize_of_nat 4294967296", "0", "4294967296"},
        {"lean_usize_of_nat 18446744073709551615", "4294967295", "18446744073709551615"},
        {"lean_uint64_to_usize 4294967296", "0", "4294967296"},
        {"lean_usize_complement 0", "4294967295", "18446744073709551615"},
        {"lean_usize_log2 4294967295", "31", "31"},
        {"lean_usize_to_nat 4294967295", "ffffffff", "ffffffff"},
        {"lean_float_to_usize 41f0000000000000", "4294967295", "4294967296"},  // 2^32
        {"lean_float_to_usize 43e0000000000000", "4294967295", "9223372036854775808"},
        {"lean_float32_to_usize 4f800000", "4294967295", "4294967296"},
        {"lean_float_to_isize 41e0000000000000", "2147483647", "2147483648"},  // 2^31
        {"lean_float_to_isize c1f0000000000000", "2147483648", "18446744069414584320"},
        {"lean_float32_to_isize cf800000", "2147483648", "18446744069414584320"},
        {"lean_uint32_to_nat 4294967295", "ffffffff", "ffffffff"},
        {"lean_int8_to_int 255", "-1", "-1"},
        {"lean_int32_to_int 2147483648", "-80000000", "-80000000"},
        {"lean_int32_to_int 3221225472", "-40000000", "-40000000"},
        {"lean_nat_to_int 1073741824", "40000000", "40000000"},
        {"lean_int_sub 0 1", "-1", "-1"},
        {"lean_int_sub -1073741824 1", "-40000001", "-40000001"},
        {"lean_int_add 1073741823 1", "40000000", "40000000"},
        {"lean_int_neg -1073741824", "40000000", "40000000"},
        {"lean_int_mul -32768 32768", "-40000000", "-40000000"},
        {"lean_int_div -1073741824 -1", "40000000", "40000000"},
        {"lean_nat_add 2147483647 1", "80000000", "80000000"},
        {"lean_nat_shiftr 2147483647 32", "0", "0"},
        {"lean_nat_shiftr 4294967296 32", "1", "1"},
        // An exponent beyond the Int scalars scales to a positive 0.
        {"lean_float_scaleb bff0000000000000 -1073741825", "0000000000000000", "8000000000000000"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.emplace_back(c.line);
    // The same rows serve every run; `word32` picks the column.
    const auto check = [&](const std::vector<std::string>& results, bool word32,
                           const std::string& program) {
        ASSERT_EQ(results.size(), lines.size()) << program;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(results[i], word32 ? cases[i].on32 : cases[i].on64)
                << program << ": " << lines[i];
        }
    };
    for (const std::string& program : programs())
        check(run_on_cases(program, {}, lines), sizeof(size_t) == 4, program);
    if (have_wasm_program()) check(run_wasm_on_cases(lines), true, "wasm32");
}

// ---- the C math functions against <math.h> ----

double double_of_bits(const std::string& hex) {
    // The argument is the hex bit pattern; `memcpy` moves those bits into a double unchanged, so
    // NaN payloads and signed zeros keep their exact value.
    const uint64_t bits = std::stoull(hex, nullptr, 16);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

float float_of_bits(const std::string& hex) {
    // The 32-bit pattern is parsed as unsigned long and then narrowed to the float's width.
    const auto bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The bits of a result, as number_calls.c prints those of a C math function.
template <typename Float>
std::string show(Float x) {
    // 16 hex digits plus the NUL fit in 20 bytes; the zero-padded lowercase form must match
    // number_calls.c's output exactly.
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
// Looked up by name; a name equal to an entry plus "f" picks the single-precision function.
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

// A case line is a function name and one or two hex bit patterns; for unary functions `b` stays
// empty.
std::string math_reference(const std::string& line) {
    std::istringstream in(line);
    std::string name, a, b;
    in >> name >> a >> b;
    // The two-argument functions are handled before the unary table is searched.
    if (name == "atan2") return show(::atan2(double_of_bits(a), double_of_bits(b)));
    if (name == "atan2f") return show(::atan2f(float_of_bits(a), float_of_bits(b)));
    if (name == "pow") return show(::pow(double_of_bits(a), double_of_bits(b)));
    if (name == "powf") return show(::powf(float_of_bits(a), float_of_bits(b)));
    for (const Unary& f : kUnary) {
        if (name == f.name) return show(f.precise(double_of_bits(a)));
        // For "sinf", no entry is named "sinf", but "sin" + "f" matches, so the argument is read
        // as 32 bits and `sinf` is called.
        if (name == std::string(f.name) + "f") return show(f.single(float_of_bits(a)));
    }
    // An unknown name yields this text as the expected line, and it shows up in the mismatch
    // report.
    return "no reference for " + name;
}

TEST(numbers, MathFunctionsAreTheCLibrarys) {
    // Expected results come from the C library in this process, not from Python.
    const std::vector<std::string> cases = generated_cases("math", kCasesPerFamily);
    std::vector<std::string> expected;
    for (const std::string& line : cases)
        expected.push_back(math_reference(line));
    for (const std::string& program : programs())
        expect_same(cases, expected, run_on_cases(program, {}, cases), program);
}

// ---- fixed examples, panics, and the list of primitives ----

TEST(numbers, LeanResultsOfTheEdgeCases) {
    // Lean's results at the boundaries. `ediv -7 2` is -4 with `emod` 1, since -7 = 2*(-4) + 1,
    // while the truncating `div` gives -3 with `mod` -1. Division by zero gives 0, and mod by zero
    // returns the dividend. Int8 arguments are bits, so 128 is -128 and 255 is -1.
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
        // Every NaN, signalling or with a sign or payload, is the quiet one in bits.
        {"lean_float_of_bits 9218868437227405313", "7ff8000000000000"},
        {"lean_float_of_bits 9221120237041090851", "7ff8000000000000"},
        {"lean_float_of_bits 18444492273895866368", "7ff8000000000000"},
        {"lean_float32_of_bits 2139095041", "7fc00000"},
        {"lean_float32_of_bits 4290772992", "7fc00000"},
        {"lean_float_to_bits fff8000000000001", "9221120237041090560"},
        {"lean_float_to_bits 7ff8000000000123", "9221120237041090560"},
        {"lean_float32_to_bits 7fc00123", "2143289344"},
        {"lean_float32_to_bits ff800001", "2143289344"},
        {"lean_float_to_bits 7ff0000000000000", "9218868437227405312"},
        {"lean_float32_to_bits ff800000", "4286578688"},
        {"lean_float_to_string 8000000000000000", "-0.000000"},
        {"lean_float_frexp 7ff0000000000000", "7ff0000000000000 0"},
        {"lean_float_scaleb 3ff0000000000000 -18446744073709551616", "0000000000000000"},
        {"lean_float_scaleb bff0000000000000 18446744073709551616", "fff0000000000000"},
        {"lean_uint64_mix_hash 0 0", "3866779316627607737"},  // m * m
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.emplace_back(c.line);
    // Each build must give every fixed result.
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
    // Each case runs in its own process because the panic ends it. The case line is written to a
    // file in a fresh temporary directory, and its path is passed as the argument.
    for (const auto& c : cases) {
        vorpa::test::TempDirectory directory;
        const auto path = directory.write("cases.txt", std::string(c.line) + "\n");
        const vorpa::test::ProgramRun run =
            vorpa::test::run_program(VORPA_NUMBER_CALLS, {path.string()});
        // The panic exits with status 1. Only the tail of stderr is compared, since the message is
        // printed last.
        EXPECT_EQ(run.status, 1) << c.line;
        const std::string& message = c.message;
        // Without this guard, `size() - message.size()` would wrap around and make `substr` throw.
        ASSERT_GE(run.err.size(), message.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message) << c.line;
    }
}

// number_calls.c calls every primitive of the Float, Int, Nat and fixed-width tables of the
// primitive list, and Bool's strict and/or: nothing more and nothing less.
TEST(numbers, EveryNumberPrimitiveIsCalled) {
    // Bool's two strict primitives are in no number table, so the set starts with them.
    std::set<std::string> listed{"lean_strict_and", "lean_strict_or"};
    for (const wire::PrimitiveTable& table : wire::kPrimitiveTables) {
        const std::string_view module = table.module;
        // Tables are chosen by substrings of their module text; all others are skipped.
        if (module.find("floating point") == std::string_view::npos &&
            module.find("(Int)") == std::string_view::npos &&
            module.find("(Nat)") == std::string_view::npos &&
            module.find("fixed-width") == std::string_view::npos) {
            continue;
        }
        // The set drops a name that appears in more than one chosen table.
        for (size_t i = 0; i < table.count; ++i)
            listed.emplace(table.records[i].name);
    }
    // Pins the count of distinct listed names, so a table gaining or losing a primitive fails
    // here.
    EXPECT_EQ(listed.size(), 401u);
    // With `--names`, the program prints the name of each primitive it calls, one per line.
    const vorpa::test::ProgramRun run = vorpa::test::run_program(VORPA_NUMBER_CALLS, {"--names"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = lines_of(run.out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), listed);
    // Set equality alone would let a duplicated name pass; the size check catches one.
    EXPECT_EQ(names.size(), listed.size());
}

}  // namespace
}  // namespace vorpa::runtime::test
