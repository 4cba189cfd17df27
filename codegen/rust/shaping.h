#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/rust_options.h"
#include "error/codegen_error.h"

// The user's shaping of the Rust facade (the `[rust]` attribute lists, `skip-debug`,
// `disable-comments` and `extern-types`): answered while the facade is written, with a record
// of every entry that selected something, so that an entry selecting nothing is reported
// rather than silently ignored.
namespace vorpa::codegen::rust {

struct ShapingOptions {
    std::vector<config::Attribute> type_attributes;
    std::vector<config::Attribute> struct_attributes;
    std::vector<config::Attribute> enum_attributes;
    std::vector<config::Attribute> field_attributes;
    std::map<std::string, std::string> extern_types;  // Lean type name to Rust type path
    std::set<std::string> skip_debug;
    std::set<std::string> disable_comments;

    bool operator==(const ShapingOptions&) const = default;
};

// A key of `[rust]` as the file spells it and messages give it ("type-attributes", ...), and
// the path of one of its entries.
using ShapingSelector = std::pair<std::string, std::string>;

// Whether an entry path selects an item path: "." selects everything, else the item path is
// the entry or continues it after a ".".
bool path_selects(std::string_view entry, std::string_view path);

class Shaping {
  public:
    explicit Shaping(const ShapingOptions& options) : options_(options) {}

    const ShapingOptions& options() const { return options_; }

    // The attribute lines of a type: type_attribute entries, then struct_attribute ones for a
    // struct (one constructor) or enum_attribute ones otherwise, each in configuration order.
    std::vector<std::string> type_attributes(std::string_view type, bool is_struct);
    std::vector<std::string> field_attributes(std::string_view field_selector);
    bool skip_debug(std::string_view type);
    bool disable_comments(std::string_view path);
    // The Rust path that `extern-types` maps exactly this Lean type to, if any.
    const std::string* extern_type(std::string_view lean_type);

    // A Configuration error for every entry that selected nothing, in option order.
    std::vector<error::CodegenError> check_paths() const;

  private:
    std::vector<std::string> matching(std::string_view option,
                                      const std::vector<config::Attribute>& list,
                                      std::string_view path);
    bool selects(std::string_view option, const std::set<std::string>& paths,
                 std::string_view path);

    const ShapingOptions& options_;
    std::set<ShapingSelector> used_;
};

}  // namespace vorpa::codegen::rust
