/*
 * Filters axiom names down to those other than the three standard ones, comparing each whole name
 * exactly and keeping duplicates and input order.
 */
#include "driver/records/standard_axioms.h"

namespace vorpa::driver {

bool is_standard_axiom(std::string_view axiom) {
    return axiom == "propext" || axiom == "Quot.sound" || axiom == "Classical.choice";
}

std::vector<std::string> non_standard_axioms(std::span<const std::string> axioms) {
    std::vector<std::string> found;
    for (const std::string& axiom : axioms) {
        if (!is_standard_axiom(axiom)) found.push_back(axiom);
    }
    return found;
}

}  // namespace vorpa::driver
