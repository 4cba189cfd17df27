// MurmurHash64A beside an independent Python implementation.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/values/hash.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime {
namespace {

// With no bytes and seed 0 the hash is 0; a null data pointer is passed with length 0.
TEST(MurmurHash64A, EmptyInputWithSeedZero) {
    EXPECT_EQ(murmur_hash64a(nullptr, 0, 0), 0u);
}

// Builds 10000 random seed-and-bytes inputs, writes each as a text line for the Python
// implementation, and compares the hashes as hex text.
TEST(MurmurHash64A, MatchesPythonOnRandomInputs) {
    std::mt19937_64 random(7);
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint64_t> seeds;
    std::vector<std::string> cases;
    for (int i = 0; i < 10000; ++i) {
        // Mostly short inputs, so every tail length is met often; now and then a long one.
        const size_t length = i % 50 == 0 ? random() % 1000 : random() % 40;
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        // One input in three uses seed zero, so the zero seed is checked often alongside random
        // ones.
        const uint64_t seed = i % 3 == 0 ? 0 : random();
        char line[20];
        // The line starts with the seed in unpadded hex and a space, then two hex digits per byte.
        // Twenty characters hold 16 hex digits, the space and the terminator.
        std::snprintf(line, sizeof(line), "%llx ", static_cast<unsigned long long>(seed));
        std::string text = line;
        for (uint8_t b : data) {
            std::snprintf(line, sizeof(line), "%02x", b);
            text += line;
        }
        cases.push_back(text);
        inputs.push_back(std::move(data));
        seeds.push_back(seed);
    }
    std::vector<std::string> ours;
    for (size_t i = 0; i < cases.size(); ++i) {
        char hash[17];
        // Every hash is padded to 16 hex digits, so the comparison is of fixed-width text.
        std::snprintf(hash, sizeof(hash), "%016llx",
                      static_cast<unsigned long long>(
                          murmur_hash64a(inputs[i].data(), inputs[i].size(), seeds[i])));
        ours.push_back(hash);
    }
    test::expect_python_agrees("murmur", cases, ours);
}

}  // namespace
}  // namespace vorpa::runtime
