/*
 * Checks target_from_cargo_env, which reads TARGET, CARGO_CFG_TARGET_POINTER_WIDTH and
 * CARGO_CFG_TARGET_ENDIAN, as Cargo sets them for a build script, into a CargoTarget and fails
 * with VRP0104 otherwise. The fixture sets all three to valid values through ScopedEnv, and each
 * test changes one of them.
 */
#include "driver/cargo_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/helpers/scoped_env.h"

namespace vorpa::driver {
namespace {

struct CargoEnv : ::testing::Test {
    CargoEnv() {
        env.set("TARGET", "x86_64-unknown-linux-gnu")
            .set("CARGO_CFG_TARGET_POINTER_WIDTH", "64")
            .set("CARGO_CFG_TARGET_ENDIAN", "little");
    }
    // If reading succeeds, the test fails and the empty string returned makes the caller's
    // comparison fail too. Otherwise the message is returned without its code prefix.
    std::string error_text() {
        const auto target = target_from_cargo_env();
        EXPECT_FALSE(target);
        const std::string prefix = "error[VRP0104]: ";
        if (target) return "";
        const std::string text = target.error().text();
        return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }
    test::ScopedEnv env;
};

TEST_F(CargoEnv, ReadsTheTarget) {
    // A leading + is accepted, so "+32" reads as 32.
    env.set("CARGO_CFG_TARGET_POINTER_WIDTH", "+32").set("CARGO_CFG_TARGET_ENDIAN", "big");
    const auto target = target_from_cargo_env();
    ASSERT_TRUE(target) << target.error().text();
    EXPECT_EQ(*target, (CargoTarget{"x86_64-unknown-linux-gnu", 32, Endian::Big}));
}

TEST_F(CargoEnv, EachVariableMustBeSet) {
    for (const char* name :
         {"TARGET", "CARGO_CFG_TARGET_POINTER_WIDTH", "CARGO_CFG_TARGET_ENDIAN"}) {
        // The inner ScopedEnv restores the variable when each pass ends, so exactly one variable
        // is missing at a time.
        test::ScopedEnv unset;
        unset.unset(name);
        EXPECT_EQ(error_text(), std::string(name) +
                                    " is not set; Builder::compile_lean must run in a Cargo "
                                    "build script");
    }
}

TEST_F(CargoEnv, ThePointerWidthIsADecimalBelowTwoToTheThirtyTwo) {
    // Only decimal digits with an optional leading + are read, up to 4294967295. Trailing space,
    // minus, empty text, a lone +, hex and 2^32 are refused.
    for (const char* width : {"64 ", "-64", "", "+", "4294967296", "0x40"}) {
        env.set("CARGO_CFG_TARGET_POINTER_WIDTH", width);
        EXPECT_EQ(error_text(), "invalid CARGO_CFG_TARGET_POINTER_WIDTH") << width;
    }
    env.set("CARGO_CFG_TARGET_POINTER_WIDTH", "4294967295");
    EXPECT_TRUE(target_from_cargo_env());
}

TEST_F(CargoEnv, TheEndiannessIsLittleOrBigExactly) {
    // The comparison is case-sensitive.
    env.set("CARGO_CFG_TARGET_ENDIAN", "Little");
    EXPECT_EQ(error_text(), "unknown target endianness Little");
}

}  // namespace
}  // namespace vorpa::driver
