#include "codegen/host/identifiers.h"

#include <algorithm>
#include <array>

#include "codegen/core/names.h"

namespace vorpa::codegen::host {
namespace {

// Python's keywords, then the names the generated module defines or uses for itself.
constexpr std::array<std::string_view, 63> kPythonReserved = {
    "False",   "None",       "True",     "and",       "as",      "assert", "async",     "await",
    "break",   "class",      "continue", "def",       "del",     "elif",   "else",      "except",
    "finally", "for",        "from",     "global",    "if",      "import", "in",        "is",
    "lambda",  "nonlocal",   "not",      "or",        "pass",    "raise",  "return",    "try",
    "while",   "with",       "yield",    "match",     "case",    "type",   "vorpa_py",  "os",
    "sys",     "isinstance", "len",      "tuple",     "list",    "bytes",  "str",       "int",
    "float",   "bool",       "object",   "self",      "w",       "r",      "v",         "c",
    "host",    "args",       "run_main", "dataclass", "handler", "op",     "ASSURANCE",
};
// The keywords are the first entries.
constexpr std::size_t kPythonKeywords = 38;

// JavaScript's reserved words, then the support-package import and the program object.
constexpr std::array<std::string_view, 53> kTsReserved = {
    "break",      "case",      "catch",  "class",    "const",      "continue",  "debugger",
    "default",    "delete",    "do",     "else",     "enum",       "export",    "extends",
    "false",      "finally",   "for",    "function", "if",         "import",    "in",
    "instanceof", "new",       "null",   "return",   "super",      "switch",    "this",
    "throw",      "true",      "try",    "typeof",   "var",        "void",      "while",
    "with",       "yield",     "let",    "static",   "implements", "interface", "package",
    "private",    "protected", "public", "await",    "arguments",  "eval",      "undefined",
    "NaN",        "Infinity",  "L",      "program",
};

constexpr std::array<std::string_view, 64> kSwiftReserved = {
    "associatedtype",
    "class",
    "deinit",
    "enum",
    "extension",
    "fileprivate",
    "func",
    "import",
    "init",
    "inout",
    "internal",
    "let",
    "open",
    "operator",
    "private",
    "precedencegroup",
    "protocol",
    "public",
    "rethrows",
    "static",
    "struct",
    "subscript",
    "typealias",
    "var",
    "break",
    "case",
    "catch",
    "continue",
    "default",
    "defer",
    "do",
    "else",
    "fallthrough",
    "for",
    "guard",
    "if",
    "in",
    "repeat",
    "return",
    "throw",
    "switch",
    "where",
    "while",
    "Any",
    "as",
    "await",
    "false",
    "is",
    "nil",
    "self",
    "Self",
    "super",
    "throws",
    "true",
    "try",
    "some",
    "any",
    "Type",
    "Protocol",
    "consume",
    "copy",
    "borrowing",
    "consuming",
    "package",
};

// The standard library's names that the generated Swift writes: a type of the module named so
// would hide them from the whole file. Last, `Case`, the member type of a recursive
// enumeration's class, which would hide a type of the module so named inside that class.
constexpr std::array<std::string_view, 33> kSwiftStandardNames = {
    "Any",
    "AnyObject",
    "Array",
    "Bool",
    "Character",
    "Double",
    "Equatable",
    "Error",
    "Float",
    "Int",
    "Int8",
    "Int16",
    "Int32",
    "Int64",
    "Never",
    "Optional",
    "Result",
    "Sendable",
    "String",
    "UInt",
    "UInt8",
    "UInt16",
    "UInt32",
    "UInt64",
    "UnsafePointer",
    "Void",
    "UnsafeMutablePointer",
    "UnsafeBufferPointer",
    "Unicode",
    "Swift",
    "Foundation",
    "VorpaKit",
    "Case",
};

// The names of the standard library, of Swift's concurrency and of Foundation that a host file
// commonly writes beside the module's: a type so named would hide them in every host file that
// imports the module, or make them ambiguous there.
constexpr std::array<std::string_view, 51> kSwiftHostNames = {
    "AnyHashable",
    "ClosedRange",
    "Codable",
    "Collection",
    "Comparable",
    "CustomStringConvertible",
    "Decodable",
    "Decoder",
    "Dictionary",
    "Encodable",
    "Encoder",
    "Float32",
    "Float64",
    "Hashable",
    "Hasher",
    "Identifiable",
    "IteratorProtocol",
    "KeyPath",
    "Mirror",
    "ObjectIdentifier",
    "OpaquePointer",
    "Range",
    "Sequence",
    "Set",
    "Slice",
    "StaticString",
    "Substring",
    "Unmanaged",
    "Actor",
    "AsyncIteratorProtocol",
    "AsyncSequence",
    "AsyncStream",
    "AsyncThrowingStream",
    "CancellationError",
    "CheckedContinuation",
    "Clock",
    "ContinuousClock",
    "DiscardingTaskGroup",
    "Duration",
    "GlobalActor",
    "MainActor",
    "SuspendingClock",
    "Task",
    "TaskGroup",
    "TaskLocal",
    "TaskPriority",
    "ThrowingTaskGroup",
    "UnsafeContinuation",
    "Data",
    "Date",
    "URL",
};

template <std::size_t N>
bool is_reserved(const std::array<std::string_view, N>& words, std::string_view name) {
    return std::find(words.begin(), words.end(), name) != words.end();
}

// The camelCase form shared by the TypeScript and Swift rules. `pascal_case` writes ASCII only,
// so lowering the first character is ASCII too.
std::string camel_identifier(std::span<const std::string> words) {
    std::string text;
    concat_pascal_case(words, text);
    if (text.empty() || text.front() == '_') return "x" + text;
    if (text.front() >= 'A' && text.front() <= 'Z')
        text.front() = static_cast<char>(text.front() - 'A' + 'a');
    return text;
}

}  // namespace

void concat_pascal_case(std::span<const std::string> words, std::string& text) {
    for (const std::string& word : words)
        text += pascal_case(word);
}

bool is_python_keyword(std::string_view name) {
    const auto keywords = kPythonReserved.begin() + kPythonKeywords;
    return std::find(kPythonReserved.begin(), keywords, name) != keywords;
}

std::string python_escape_identifier(std::string_view name) {
    std::string out(name);
    if (is_reserved(kPythonReserved, name)) out += '_';
    return out;
}

std::string python_identifier(std::span<const std::string> words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += '_';
        text += snake_case(words[i]);
    }
    return python_escape_identifier(text);
}

std::string ts_identifier(std::span<const std::string> words) {
    std::string text = camel_identifier(words);
    if (is_ts_reserved(text)) text += '_';
    return text;
}

bool is_ts_reserved(std::string_view name) {
    return is_reserved(kTsReserved, name);
}

std::string swift_identifier(std::span<const std::string> words) {
    std::string text = camel_identifier(words);
    if (is_reserved(kSwiftReserved, text)) return "`" + text + "`";
    return text;
}

std::string swift_type_identifier(std::span<const std::string> words) {
    std::string text;
    concat_pascal_case(words, text);
    if (text.starts_with('_')) text = "X" + text;
    if (is_reserved(kSwiftReserved, text)) return "`" + text + "`";
    if (is_swift_standard_name(text) || is_reserved(kSwiftHostNames, text) ||
        is_vorpakit_name(text))
        text += '_';
    return text;
}

bool is_vorpakit_name(std::string_view name) {
    // Every public name of VorpaKit is Vorpa or starts with Vorpa and an upper-case letter.
    return name == "Vorpa" ||
           (name.size() > 5 && name.starts_with("Vorpa") && name[5] >= 'A' && name[5] <= 'Z');
}

bool is_swift_standard_name(std::string_view name) {
    return is_reserved(kSwiftStandardNames, name);
}

bool is_swift_reserved_word(std::string_view name) {
    return is_reserved(kSwiftReserved, name);
}

}  // namespace vorpa::codegen::host
