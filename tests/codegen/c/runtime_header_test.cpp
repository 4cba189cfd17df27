/*
 * Checks that the header text embedded in the code generator is byte-for-byte the include/vorpa.h
 * source file. The empty check keeps a missing file from passing against an empty embedded text.
 */
#include "codegen/c/runtime_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorpa::codegen::c {
namespace {

TEST(RuntimeHeader, EmbeddedCopyIsTheFile) {
    std::ifstream file(VORPA_SOURCE_DIR "/include/vorpa.h", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    EXPECT_TRUE(runtime_header_text() == bytes.str());
}

}  // namespace
}  // namespace vorpa::codegen::c
