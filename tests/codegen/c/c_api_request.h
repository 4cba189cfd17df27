#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codegen/core/boundary_json.h"
#include "codegen/core/generate_request.h"
#include "tests/helpers/read_file.h"

namespace vorpa::codegen::c::fixture {

// The boundary fixture's program (a one-constructor, a multi-constructor and a generic type,
// two facilities, an async export), with parameters that collide with the generated code's
// own names, and an assurance document where one facility lists assumptions.
struct DemoRequest {
    ProgramInfo program{"demo", "4.34.1", "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b", 3, {"Demo"}};
    Boundary boundary;
    GeneratedFiles program_files;
    distribution::RuntimeInfo runtime{
        "0.3.0", 2, {distribution::Distribution::Local{"/opt/vorpa"}}};
    assurance::AssuranceDocument assurance;

    DemoRequest() {
        auto read = boundary_from_json(
            test::read_file(VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json"));
        EXPECT_TRUE(read) << read.error().text();
        boundary = *std::move(read);
        for (Function& function : boundary.functions) {
            if (function.lean_name == "Demo.origin") {
                function.params[0].name = "result";
                function.params[1].name = "t0";
            }
        }
        assurance::Facility clock;
        clock.name = "Demo.Clock.clock";
        clock.id = "demo.clock";
        clock.assumptions = {"Demo.Clock.monotone", "Demo.Clock.bounded"};
        assurance::Facility log;
        log.name = "Demo.Log.log";
        log.id = "demo.log";
        assurance.facilities = {clock, log};
    }

    GenerateRequest request() const {
        return {program, boundary, program_files, runtime, {}, {}, assurance};
    }
};

}  // namespace vorpa::codegen::c::fixture
