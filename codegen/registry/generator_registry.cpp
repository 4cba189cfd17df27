/*
 * Looks up a built-in code generator by name in a fixed table of five. The first generator whose
 * `name()` equals the text exactly wins; any other text gives null.
 */
#include "codegen/registry/generator_registry.h"

#include <array>

#include "codegen/c/c_generator.h"
#include "codegen/go/go_generator.h"
#include "codegen/python/python_generator.h"
#include "codegen/swift/swift_generator.h"
#include "codegen/ts/ts_generator.h"

namespace vorpa::codegen {
namespace {

// In the order of lookup.
const std::array<const Generator*, 5> kRegistry = {&c::kCGenerator, &go::kGoGenerator,
                                                   &ts::kTsGenerator, &swift::kSwiftGenerator,
                                                   &python::kPythonGenerator};

}  // namespace

// The scan follows the table's order, so an earlier entry shadows a later one with the same name.
const Generator* find_generator(std::string_view language) {
    for (const Generator* generator : kRegistry) {
        if (generator->name() == language) return generator;
    }
    return nullptr;
}

}  // namespace vorpa::codegen
