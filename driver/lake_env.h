#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vorpa::driver {

// One variable that `lake env` reports; no value means the variable is to be removed.
struct LakeEnvPair {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const LakeEnvPair&) const = default;
};

// The NAME=VALUE lines of `lake env` output, read one at a time. Lines end at a line feed
// (a carriage return before it is dropped); empty lines are skipped, and so are lines with
// an empty name, which no environment can hold. A line without "=" ends the reading with an
// Environment error.
class LakeEnvPairs {
  public:
    explicit LakeEnvPairs(std::string_view output) : rest_(output) {}

    // The next pair, nothing at the end of the output, or the error of a bad line (after
    // which the reading is over).
    error::Result<std::optional<LakeEnvPair>> next();

  private:
    std::string_view rest_;
    bool done_ = false;
};

inline LakeEnvPairs lake_env_pairs(std::string_view output) {
    return LakeEnvPairs(output);
}

}  // namespace vorpa::driver
