#pragma once

#include <string_view>
#include <vector>

#include "bir/program.h"
#include "driver/records/extern_requirement.h"

// What the fixture commands of the program compilers assume of a bare Bridge IR program: its
// ad hoc externs are operations of one host facility, which the tests implement.
namespace vorpa::test {

inline constexpr std::string_view kFixtureFacility = "Fixture.host";

// An extern requirement for every ad hoc extern: an operation of the fixture's host facility.
inline std::vector<driver::ExternRequirement> fixture_requirements(const bir::Program& program) {
    std::vector<driver::ExternRequirement> requirements;
    for (const bir::Declaration& declaration : program.declarations) {
        const auto* body = std::get_if<bir::Body::Extern>(&declaration.body.kind);
        if (!body || !std::holds_alternative<bir::ExternEntry::Adhoc>(body->selected.kind))
            continue;
        driver::ExternRequirement requirement;
        requirement.operation = driver::OperationRef{std::string(kFixtureFacility)};
        requirement.declaration = declaration.name;
        requirement.entry = body->selected;
        requirement.params = declaration.params;
        requirement.result = declaration.result;
        requirements.push_back(std::move(requirement));
    }
    return requirements;
}

}  // namespace vorpa::test
