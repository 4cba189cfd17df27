/*
 * Checks kRuntimeCalledExports, whose rows pair a runtime symbol with its parameter kinds and
 * result kind. The first test goes over every row: symbols must be unique, every result must be
 * Owned, and the rows must fall into exactly three parameter shapes with fixed counts.
 * find_runtime_called_export must give back the address of each row and nullptr for names that are
 * not in the table. The second test pins every row to its slot, since a row's position is part of
 * its meaning.
 */
#include "runtime/wire/runtime_exports.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vorpa::wire {
namespace {

using K = PrimitiveKind;

TEST(RuntimeCalledExports, TableInSlotOrder) {
    EXPECT_EQ(kRuntimeCalledExports[0].symbol, "lean_io_error_to_string");
    EXPECT_EQ(kRuntimeCalledExports[3].symbol, "lean_mk_io_user_error");
    EXPECT_EQ(kRuntimeCalledExports[27].symbol, "lean_mk_io_error_unsupported_operation");

    // Three shapes: a String (or handle), an error number and a message, and a file name
    // with an error number and a message; every result is an owned object.
    const std::vector<K> text = {K::Owned};
    const std::vector<K> code = {K::UInt32, K::Owned};
    const std::vector<K> file_code = {K::Owned, K::UInt32, K::Owned};
    std::map<std::vector<K>, int> shapes;
    std::set<std::string_view> symbols;
    for (const RuntimeCalledExport& row : kRuntimeCalledExports) {
        // Inserting the same symbol a second time gives .second false, so a duplicate fails here.
        EXPECT_TRUE(symbols.insert(row.symbol).second) << row.symbol;
        EXPECT_EQ(row.result, K::Owned) << row.symbol;
        const std::vector<K> params(row.params, row.params + row.param_count);
        ++shapes[params];
        // Only names that end in "_file" are checked for the file shape here. Rows such as
        // lean_mk_io_error_interrupted have that shape without the suffix, which the counts and
        // the next test cover.
        const bool is_file =
            row.symbol.size() > 5 && row.symbol.substr(row.symbol.size() - 5) == "_file";
        if (is_file) {
            EXPECT_EQ(params, file_code) << row.symbol;
        }
        // The lookup must return a pointer to this very row, compared by address.
        EXPECT_EQ(find_runtime_called_export(row.symbol), &row);
    }
    // 5 + 15 + 8 = 28 rows, the same count that the next test checks slot by slot.
    EXPECT_EQ(shapes, (std::map<std::vector<K>, int>{{text, 5}, {code, 15}, {file_code, 8}}));
    // "lean_mk_io_error_eo" is a prefix of a real symbol, so this shows the lookup matches whole
    // names only.
    EXPECT_EQ(find_runtime_called_export("lean_mk_io_error_eo"), nullptr);
    EXPECT_EQ(find_runtime_called_export("lean_nat_add"), nullptr);
}

// The position of a row is its slot in the runtime and its place in the worker's request, so
// two rows of the same shape swapped would go unnoticed by the shape counts above.
TEST(RuntimeCalledExports, EveryRowInItsSlot) {
    enum Shape { Text, Code, FileCode };
    const std::vector<std::pair<std::string_view, Shape>> expected = {
        {"lean_io_error_to_string", Text},
        {"lean_stream_of_handle", Text},
        {"lean_io_eprintln", Text},
        {"lean_mk_io_user_error", Text},
        {"lean_mk_io_error_eof", Text},
        {"lean_mk_io_error_already_exists", Code},
        {"lean_mk_io_error_already_exists_file", FileCode},
        {"lean_mk_io_error_hardware_fault", Code},
        {"lean_mk_io_error_illegal_operation", Code},
        {"lean_mk_io_error_inappropriate_type", Code},
        {"lean_mk_io_error_inappropriate_type_file", FileCode},
        {"lean_mk_io_error_interrupted", FileCode},
        {"lean_mk_io_error_invalid_argument", Code},
        {"lean_mk_io_error_invalid_argument_file", FileCode},
        {"lean_mk_io_error_no_file_or_directory", FileCode},
        {"lean_mk_io_error_no_such_thing", Code},
        {"lean_mk_io_error_no_such_thing_file", FileCode},
        {"lean_mk_io_error_other_error", Code},
        {"lean_mk_io_error_permission_denied", Code},
        {"lean_mk_io_error_permission_denied_file", FileCode},
        {"lean_mk_io_error_protocol_error", Code},
        {"lean_mk_io_error_resource_busy", Code},
        {"lean_mk_io_error_resource_exhausted", Code},
        {"lean_mk_io_error_resource_exhausted_file", FileCode},
        {"lean_mk_io_error_resource_vanished", Code},
        {"lean_mk_io_error_time_expired", Code},
        {"lean_mk_io_error_unsatisfied_constraints", Code},
        {"lean_mk_io_error_unsupported_operation", Code},
    };
    const std::map<Shape, std::vector<K>> params = {
        {Text, {K::Owned}},
        {Code, {K::UInt32, K::Owned}},
        {FileCode, {K::Owned, K::UInt32, K::Owned}},
    };
    // Equal sizes keep the slot indexing inside the table, and they also mean every row is
    // checked.
    ASSERT_EQ(expected.size(), kRuntimeCalledExportCount);
    for (std::size_t slot = 0; slot < expected.size(); ++slot) {
        const RuntimeCalledExport& row = kRuntimeCalledExports[slot];
        // A failure then reports the slot that broke.
        SCOPED_TRACE(slot);
        EXPECT_EQ(row.symbol, expected[slot].first);
        EXPECT_EQ(std::vector<K>(row.params, row.params + row.param_count),
                  params.at(expected[slot].second));
        EXPECT_EQ(row.result, K::Owned);
    }
}

}  // namespace
}  // namespace vorpa::wire
