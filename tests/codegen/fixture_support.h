#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "driver/records/extern_requirement.h"

// What the fixture commands of the program compilers share: the assumption about a bare Bridge
// IR program that its ad hoc externs are operations of one host facility, which the tests
// implement, and the writing of their files.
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

// Writes the text into the file, making its directories.
inline std::expected<void, std::string> write_text(const std::filesystem::path& path,
                                                   std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace vorpa::test
