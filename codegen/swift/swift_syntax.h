#pragma once

#include <string>
#include <string_view>

#include "codegen/swift/swift_model.h"
#include "runtime/wire/type.h"

// The Swift texts of the generated package: string literals, comment text, and the two texts
// of every wire type, its Swift type and its type descriptor.
namespace vorpa::codegen::swift {

// The text as a Swift string literal in double quotes. It is the JSON form for the characters
// that JSON and Swift escape alike (the double quote, the backslash, \n, \r, \t); every other
// control character, which Swift refuses unescaped and whose JSON escapes Swift does not
// know, is written \u{XX}.
std::string swift_string_literal(std::string_view text);

// `do { try {descriptor}.encode(&w, {value}) } catch { throw {rethrown} }`: a value's encoding
// whose refusal is thrown on as `rethrown` makes it of `error` (VorpaMalformed.at, .argument),
// at no cost to a value that encodes.
std::string swift_encode_rethrowing(std::string_view descriptor, std::string_view value,
                                    std::string_view rethrown);

// Whether the wire type's values have a fixed size and are never refused (Bool to Char): the
// writer writes them itself (`w.write(value)`), with no descriptor and no refusal to name.
bool swift_written_directly(const wire::Type& type);

// The text on one comment line: every control character as a blank, so that no line break
// (nor a character Swift refuses in source) comes out of a Lean name.
std::string swift_comment_text(std::string_view text);

// The Swift type of a value of the wire type.
std::string swift_type_name(const wire::Type& type, const SwiftModel& model);

// The type of a parameter: a function type is marked @escaping.
std::string swift_escaping_type(const wire::Type& type, const SwiftModel& model);

// How a type parameter is written in a descriptor: the descriptor parameter "typeA" of a
// generic function, or the parameter "a" of a type's `vorpaType` function.
enum class DescriptorMode { Generic, Local };

// The expression of the type's descriptor, a VorpaType<T> of VorpaKit.
std::string swift_type_descriptor(const wire::Type& type, const SwiftModel& model,
                                  DescriptorMode mode);

}  // namespace vorpa::codegen::swift
