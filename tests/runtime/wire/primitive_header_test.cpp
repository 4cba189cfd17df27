/*
 * Checks the C prototypes rendered for every primitive, and how that rendering is spliced into the
 * checked-in vorpa.h between its generated-section markers. Small helpers split text into lines,
 * read the stored header, cut out the text between the markers, and run a C compiler in
 * syntax-only mode on a temporary file. The tests pin the exact format and byte order of the lines
 * and tally their return and parameter types against fixed totals. They also compile the rendering
 * alone and inside the header, require the stored section to equal a fresh rendering, and check
 * that replacement round-trips and refuses malformed markers.
 */
#include "runtime/wire/primitive_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/helpers/read_file.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::wire {
namespace {

// Splits at each newline. A final newline adds no empty entry because the loop stops once start
// reaches the end, so "a\n\nb\n" gives "a", "", "b" and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string stored_header() {
    return test::read_file(VORPA_SOURCE_DIR "/include/vorpa.h");
}

// The lines between the markers of a header.
std::string section_of(const std::string& header) {
    const std::size_t begin = header.find(kGeneratedSectionBegin);
    const std::size_t end = header.find(kGeneratedSectionEnd);
    // The + 1 skips the newline ending the begin marker's line, and the result runs up to the end
    // marker. So for the begin marker, "old 1;\nold 2;\n" and the end marker, it returns "old
    // 1;\nold 2;\n", keeping the last line's newline.
    const std::size_t start = begin + kGeneratedSectionBegin.size() + 1;
    return header.substr(start, end - start);
}

// Compiles a C file that includes the header text for syntax only; the compiler's complaints
// on failure.
std::string c_syntax_errors(const std::string& compiler, const std::string& header,
                            std::vector<std::string> flags) {
    const test::TempDirectory directory;
    directory.write("header.h", header);
    // The file includes the header by a quoted relative name, so both are written into the same
    // fresh directory.
    const std::string file = directory.write("use.c", "#include \"header.h\"\n").string();
    flags.insert(flags.end(), {"-fsyntax-only", file});
    const test::ProgramRun run = test::run_program(compiler, flags);
    // Returning an empty string on success lets callers compare with "", and on failure shows the
    // compiler's stdout and stderr in the assertion message.
    return run.status == 0 ? "" : run.out + run.err;
}

// Pins the exact text of the first prototypes and requires symbol names in plain byte order, where
// a prefix sorts before its extensions and digits before letters.
TEST(PrimitiveHeader, RendersOnePrototypePerPrimitiveInByteOrder) {
    const std::vector<std::string> lines = lines_of(render_primitive_prototypes());
    ASSERT_EQ(lines.size(), kPrimitiveCount);
    EXPECT_EQ(lines[0], "double vorpa_acos(double a0);");
    EXPECT_EQ(lines[1], "float vorpa_acosf(float a0);");
    EXPECT_EQ(lines[2], "double vorpa_acosh(double a0);");
    std::vector<std::string> symbols;
    for (const std::string& line : lines)
        symbols.push_back(line.substr(line.find(' ') + 1, line.find('(') - line.find(' ') - 1));
    EXPECT_TRUE(std::is_sorted(symbols.begin(), symbols.end()));

    const auto position = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const std::vector<std::string> examples = {
        "vorpa_obj vorpa_lean_array_fget(vorpa_obj a0 /* borrowed */, vorpa_obj a1 /* borrowed "
        "*/);",
        "vorpa_obj vorpa_lean_array_fget_borrowed(vorpa_obj a0 /* borrowed */, vorpa_obj a1 /* "
        "borrowed */);",
        "vorpa_obj vorpa_lean_array_fset(vorpa_obj a0, vorpa_obj a1 /* borrowed */, vorpa_obj "
        "a2);",
    };
    // By byte order, "fget" comes before its extension "fget_borrowed", and both come before
    // "fset". Object parameters marked borrowed carry a trailing comment, while the others are
    // plain vorpa_obj.
    EXPECT_EQ(position(examples[0]) + 1, position(examples[1]));
    EXPECT_EQ(position(examples[1]) + 1, position(examples[2]));
    const std::vector<std::string> atans = {
        "double vorpa_atan(double a0);",
        "double vorpa_atan2(double a0, double a1);",
        "float vorpa_atan2f(float a0, float a1);",
        "float vorpa_atanf(float a0);",
    };
    // Since '2' sorts before 'f', the order is atan, atan2, atan2f, atanf rather than grouping
    // each function with its float variant.
    for (std::size_t i = 1; i < atans.size(); ++i)
        EXPECT_EQ(position(atans[i - 1]) + 1, position(atans[i])) << atans[i];

    for (const std::string line : {
             "vorpa_obj vorpa_lean_array_uget(vorpa_obj a0 /* borrowed */, size_t a1);",
             "uint64_t vorpa_lean_io_get_tid(void);",
             "vorpa_obj vorpa_lean_get_stdout(void);",
             "uint8_t vorpa_lean_io_check_canceled(void);",
             "uint8_t vorpa_lean_string_memcmp(vorpa_obj a0 /* borrowed */, vorpa_obj a1 /* "
             "borrowed */, vorpa_obj a2 /* borrowed */, vorpa_obj a3 /* borrowed */, vorpa_obj "
             "a4 /* borrowed */);",
             "vorpa_obj vorpa_lean_byte_array_copy_slice(vorpa_obj a0 /* borrowed */, vorpa_obj "
             "a1, vorpa_obj a2, vorpa_obj a3, vorpa_obj a4, uint8_t a5);",
             "uint32_t vorpa_lean_float32_to_bits(float a0);",
             "double vorpa_lean_float_scaleb(double a0, vorpa_obj a1 /* borrowed */);",
         }) {
        // position returns lines.size() when std::find reaches the end, so a smaller value means
        // the exact line occurs. These lines cover (void) lists, five and six parameters, and
        // mixed scalar and object parameters.
        EXPECT_LT(position(line), static_cast<std::ptrdiff_t>(lines.size())) << line;
    }
}

// Counted from the rendered text, so that both the list and the renderer are checked.
TEST(PrimitiveHeader, HasTheKnownShape) {
    // The return-type totals and the parameter-count totals each sum to 690 lines, and the
    // parameter-type totals sum to 971 parameters.
    std::map<std::string, int> results;
    std::map<int, int> param_counts;
    std::map<std::string, int> params;
    int lean_names = 0;
    for (const std::string& line : lines_of(render_primitive_prototypes())) {
        const std::size_t blank = line.find(' ');
        ++results[line.substr(0, blank)];
        if (line.compare(blank + 1, 11, "vorpa_lean_") == 0) ++lean_names;
        const std::size_t open = line.find('(');
        // Drops the "(" and the trailing ");", so "double vorpa_atan2(double a0, double a1);"
        // yields "double a0, double a1". The next assertion confirms that the line really ends in
        // ");".
        const std::string list = line.substr(open + 1, line.size() - open - 3);
        ASSERT_EQ(line.substr(line.size() - 2), ");");
        int count = 0;
        if (list != "void") {
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = list.find(", ", start);
                const std::string param = list.substr(start, comma - start);
                const std::string name = " a" + std::to_string(count);
                const std::size_t at = param.find(name);
                ASSERT_NE(at, std::string::npos) << line;
                ++params[param.substr(0, at) + param.substr(at + name.size())];
                ++count;
                if (comma == std::string::npos) break;
                start = comma + 2;
            }
        }
        ++param_counts[count];
    }
    EXPECT_EQ(lean_names, 640);
    EXPECT_EQ(results, (std::map<std::string, int>{{"vorpa_obj", 277},
                                                   {"uint8_t", 131},
                                                   {"uint32_t", 51},
                                                   {"uint64_t", 51},
                                                   {"size_t", 47},
                                                   {"double", 46},
                                                   {"uint16_t", 44},
                                                   {"float", 43}}));
    // A "(void)" list counts as zero parameters, and 44 lines have one.
    EXPECT_EQ(param_counts,
              (std::map<int, int>{{0, 44}, {1, 359}, {2, 259}, {3, 21}, {4, 5}, {5, 1}, {6, 1}}));
    EXPECT_EQ(params, (std::map<std::string, int>{{"vorpa_obj /* borrowed */", 307},
                                                  {"vorpa_obj", 109},
                                                  {"uint8_t", 109},
                                                  {"uint64_t", 85},
                                                  {"size_t", 83},
                                                  {"uint32_t", 82},
                                                  {"uint16_t", 72},
                                                  {"double", 64},
                                                  {"float", 60}}));
}

TEST(PrimitiveHeader, SectionIsValidC) {
    // The rendering alone names size_t, fixed-width integers and vorpa_obj without defining them,
    // so this prelude supplies them, with vorpa_obj as a pointer to an incomplete struct.
    const std::string prelude =
        "#include <stddef.h>\n#include <stdint.h>\ntypedef struct vorpa_object *vorpa_obj;\n";
    EXPECT_EQ(c_syntax_errors(VORPA_C_COMPILER, prelude + render_primitive_prototypes(),
                              {"-std=c11", "-Wall", "-Werror"}),
              "");

    // In its place in vorpa.h, beside the header's own declarations.
    const SectionReplacement full =
        replace_generated_section(stored_header(), render_primitive_prototypes());
    // The splice must succeed before the combined header is compiled with stricter flags
    // (-pedantic, -Wextra) than the standalone check; Clang runs only when VORPA_CLANG is
    // non-empty.
    ASSERT_EQ(full.error, "");
    const std::vector<std::string> strict = {"-std=c11", "-pedantic", "-Wall", "-Wextra",
                                             "-Werror"};
    EXPECT_EQ(c_syntax_errors(VORPA_C_COMPILER, full.header, strict), "");
    if (!std::string(VORPA_CLANG).empty()) {
        EXPECT_EQ(c_syntax_errors(VORPA_CLANG, full.header, strict), "");
    }
}

// The stored header holds the rendering of the whole list, byte for byte.
TEST(PrimitiveHeader, StoredSectionIsTheRendering) {
    EXPECT_EQ(section_of(stored_header()), render_primitive_prototypes());
}

TEST(PrimitiveHeader, ReplacesTheSectionBetweenTheMarkers) {
    const std::string begin(kGeneratedSectionBegin);
    const std::string end(kGeneratedSectionEnd);

    const std::string header = "/* top */\n" + begin + "\nold 1;\nold 2;\n" + end + "\n#endif\n";
    const SectionReplacement replaced = replace_generated_section(header, "new;\n");
    ASSERT_EQ(replaced.error, "");
    EXPECT_EQ(replaced.header, "/* top */\n" + begin + "\nnew;\n" + end + "\n#endif\n");

    // Rendering a section again gives the header it came from, byte for byte.
    EXPECT_EQ(replace_generated_section(header, "old 1;\nold 2;\n").header, header);
    // Replacing the stored section with itself must return the file unchanged. That holds only if
    // the splice writes exactly the layout section_of reads: one newline after the begin marker
    // and nothing added before the end marker.
    const std::string stored = stored_header();
    EXPECT_EQ(replace_generated_section(stored, section_of(stored)).header, stored);
    const std::string full =
        replace_generated_section(stored, render_primitive_prototypes()).header;
    EXPECT_EQ(section_of(full), render_primitive_prototypes());
    EXPECT_EQ(replace_generated_section(full, render_primitive_prototypes()).header, full);
    EXPECT_EQ(full.substr(0, stored.find(begin)), stored.substr(0, stored.find(begin)));
    EXPECT_EQ(full.substr(full.find(end)), stored.substr(stored.find(end)));

    struct Case {
        std::string header;
        std::string error;
    };
    // Each malformed header yields a message and an empty header. A begin marker missing its last
    // character does not count as a marker, and an end marker found before the begin marker is
    // reported as out of order rather than missing.
    const std::vector<Case> refused = {
        {"", "vorpa.h has no BEGIN GENERATED marker"},
        {end + "\n", "vorpa.h has no BEGIN GENERATED marker"},
        {begin + "\nx;\n", "vorpa.h has no END GENERATED marker"},
        {begin.substr(0, begin.size() - 1) + "\n" + end, "vorpa.h has no BEGIN GENERATED marker"},
        {end + "\n" + begin + "\n", "vorpa.h's generated-section markers are out of order"},
        // The first end marker counts, even when a later one follows the begin marker.
        {end + "\n" + begin + "\nx;\n" + end + "\n",
         "vorpa.h's generated-section markers are out of order"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.header);
        const SectionReplacement result = replace_generated_section(c.header, "new;\n");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.header, "");
    }
}

}  // namespace
}  // namespace vorpa::wire
