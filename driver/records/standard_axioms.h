#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpa::driver {

// Whether the axiom is one of Lean's three standard axioms: propext, Quot.sound and
// Classical.choice (whole names, case-sensitive).
bool is_standard_axiom(std::string_view axiom);

// The entries of the list that are not standard axioms, in list order.
std::vector<std::string> non_standard_axioms(std::span<const std::string> axioms);

}  // namespace vorpa::driver
