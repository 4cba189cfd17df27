#pragma once

// Building response payloads by hand for the record readers' tests.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/records/response_json.h"
#include "tests/platform/cbor_items.h"

namespace vorpa::driver {

// Test failures show records as JSON.
template <class T>
requires requires(test::JsonDump& dump, const T& value) {
    dump.put(value);
}
void PrintTo(const T& value, std::ostream* out) {
    *out << test::compact_json(value);
}

}  // namespace vorpa::driver

namespace vorpa::driver::test {

using namespace vorpa::test::cbor;

// A record's members as (key, encoded value), in the order they are written.
using Members = std::vector<std::pair<std::string, std::string>>;

// The map of `base` with each of `changes` replacing the member of its key in place, or
// added at the end when `base` has none, and the keys in `drop` left out.
inline std::string record(Members base, const Members& changes = {},
                          const std::vector<std::string>& drop = {}) {
    for (const auto& [key, value] : changes) {
        const auto found = std::find_if(base.begin(), base.end(),
                                        [&](const auto& member) { return member.first == key; });
        if (found != base.end()) {
            found->second = value;
        } else {
            base.emplace_back(key, value);
        }
    }
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [key, value] : base) {
        if (std::find(drop.begin(), drop.end(), key) == drop.end()) {
            encoded.emplace_back(text(key), value);
        }
    }
    return entries(encoded);
}

// A payload encoded at build time from tests/fixtures/responses/<name>.json.
inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VORPA_RESPONSE_FIXTURES) + "/" + name + ".cbor", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text form of the error of reading a T from `input`, or "<read>".
template <class T>
std::string error_of(const std::string& input) {
    return error_text(decode<T>(input));
}

// The text form of "expected bool" at a payload offset.
inline std::string expected_bool_at(std::size_t offset) {
    return "Semantic(Some(" + std::to_string(offset) + "), \"expected bool\")";
}

// A source location, and the origin of a record whose module has no known location.
inline std::string location() {
    return record(
        {{"package", text("demo")}, {"origin", text("root")}, {"path", text("Demo.lean")}});
}
inline std::string bare_origin() {
    return record({{"module", text("Demo")}, {"package", kNull}, {"source", kNull}});
}

}  // namespace vorpa::driver::test
