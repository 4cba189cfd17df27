/*
 * Turns a runtime mode into its configuration word.
 */
#include "config/rust_options.h"

namespace vorpa::config {

std::string_view mode_word(Mode mode) {
    switch (mode) {
        case Mode::PureRust:
            return "pure-rust";
        case Mode::LeanOracle:
            return "lean-oracle";
    }
    // A value outside the two enumerators also gives "pure-rust".
    return "pure-rust";
}

}  // namespace vorpa::config
