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
        EXPECT_TRUE(symbols.insert(row.symbol).second) << row.symbol;
        EXPECT_EQ(row.result, K::Owned) << row.symbol;
        const std::vector<K> params(row.params, row.params + row.param_count);
        ++shapes[params];
        const bool is_file =
            row.symbol.size() > 5 && row.symbol.substr(row.symbol.size() - 5) == "_file";
        if (is_file) {
            EXPECT_EQ(params, file_code) << row.symbol;
        }
        EXPECT_EQ(find_runtime_called_export(row.symbol), &row);
    }
    EXPECT_EQ(shapes, (std::map<std::vector<K>, int>{{text, 5}, {code, 15}, {file_code, 8}}));
    EXPECT_EQ(find_runtime_called_export("lean_mk_io_error_eo"), nullptr);
    EXPECT_EQ(find_runtime_called_export("lean_nat_add"), nullptr);
}

}  // namespace
}  // namespace vorpa::wire
