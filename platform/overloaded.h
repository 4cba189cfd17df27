#pragma once

namespace vorpa {

// Builds a visitor for std::visit from a set of lambdas.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace vorpa
