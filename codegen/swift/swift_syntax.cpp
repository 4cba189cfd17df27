/*
 * Turns wire types into the Swift texts the generated package needs (the Swift type of a value and
 * the VorpaKit descriptor expression for it), and writes escaped string literals, comment text and
 * the encode line that rethrows. Leaf tags up to FloatArray are looked up by tag value in two
 * parallel tables. Composite tags recurse through swift_type_name and swift_type_descriptor, with
 * joined_types and joined_descriptors writing comma-separated lists of parts. Inductive types take
 * their names from the SwiftModel by type index, and a lookup outside the model panics. Type
 * parameters take their names from the model's type_params.
 */
#include "codegen/swift/swift_syntax.h"

#include <fmt/format.h>

#include "codegen/host/type_param_names.h"
#include "platform/panic.h"

namespace vorpa::codegen::swift {
namespace {

using wire::TypeTag;

// The descriptor names of the types without parts, by tag (Nat to FloatArray).
constexpr std::string_view kLeafDescriptors[] = {
    "nat",     "int",  "bool",   "uint8", "uint16",    "uint32",     "uint64",
    "usize",   "int8", "int16",  "int32", "int64",     "isize",      "float",
    "float32", "char", "string", "unit",  "byteArray", "floatArray",
};

// Parallel to kLeafDescriptors: both are indexed by the tag's numeric value, so a new leaf tag
// needs an entry at the same position in each. usize and isize are written as UInt64 and Int64.
constexpr std::string_view kLeafTypes[] = {
    "VorpaNat", "VorpaInt",       "Bool",   "UInt8",     "UInt16",  "UInt32",   "UInt64",
    "UInt64",   "Int8",           "Int16",  "Int32",     "Int64",   "Int64",    "Double",
    "Float",    "Unicode.Scalar", "String", "VorpaUnit", "[UInt8]", "[Double]",
};

// Reads only the first `count` entries, which must not exceed types.size(). For example, {Nat,
// String} with count 2 gives "VorpaNat, String".
std::string joined_types(const std::vector<wire::Type>& types, std::size_t count,
                         const SwiftModel& model) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += swift_type_name(types[i], model);
    }
    return text;
}

// The descriptor counterpart of joined_types; `mode` is passed unchanged to each part, so every
// type parameter in the list is written the same way.
std::string joined_descriptors(const std::vector<wire::Type>& types, std::size_t count,
                               const SwiftModel& model, DescriptorMode mode) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += swift_type_descriptor(types[i], model, mode);
    }
    return text;
}

// A bounds-checked lookup: an index from the wire type that the model never claimed is a generator
// bug, so it panics with both numbers rather than reading past the vector.
const SwiftType& model_type(const SwiftModel& model, std::uint32_t index) {
    if (index >= model.types.size())
        panic(fmt::format("type index {} outside the Swift model's {} types", index,
                          model.types.size()));
    return model.types[index];
}

}  // namespace

std::string swift_string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Compared as unsigned so that bytes of 0x80 and above, such as UTF-8 continuation bytes,
        // never count as control characters under a signed char and are copied as they are.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\u{{{:02x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string swift_encode_rethrowing(std::string_view descriptor, std::string_view value,
                                    std::string_view rethrown) {
    // Appended, not formatted: this is a line per argument of every export.
    std::string line = "do { try ";
    // For example, descriptor "Vorpa.nat", value "x" and rethrown "e" give `do { try
    // Vorpa.nat.encode(&w, x) } catch { throw e }`.
    line += descriptor;
    line += ".encode(&w, ";
    line += value;
    line += ") } catch { throw ";
    line += rethrown;
    line += " }";
    return line;
}

bool swift_written_directly(const wire::Type& type) {
    // Depends on the TypeTag order: Bool through Char must stay contiguous, so Nat, Int, String
    // and the array tags fall outside and go through a descriptor.
    return type.tag >= TypeTag::Bool && type.tag <= TypeTag::Char;
}

std::string swift_comment_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Replaced in place, one byte for one, so the length is kept and bytes of 0x80 and above
        // pass unchanged.
        if (byte < 0x20 || byte == 0x7f) c = ' ';
    }
    return out;
}

std::string swift_type_name(const wire::Type& type, const SwiftModel& model) {
    const auto tag = static_cast<std::size_t>(type.tag);
    // Every leaf tag maps straight to a table entry; only the tags after FloatArray reach the
    // switch below.
    if (tag <= static_cast<std::size_t>(TypeTag::FloatArray)) return std::string(kLeafTypes[tag]);
    switch (type.tag) {
        case TypeTag::Option: {
            std::string element = swift_type_name(type.element(), model);
            // The parentheses keep `?` on the whole closure type: ((VorpaNat) throws -> Bool)?
            // rather than an optional result.
            if (type.element().tag == TypeTag::Function) return fmt::format("({})?", element);
            return element + "?";
        }
        case TypeTag::List:
        case TypeTag::Array:
            return fmt::format("[{}]", swift_type_name(type.element(), model));
        case TypeTag::Prod:
            return fmt::format("({}, {})", swift_type_name(type.first(), model),
                               swift_type_name(type.second(), model));
        case TypeTag::Except:
            return fmt::format("VorpaExcept<{}, {}>", swift_type_name(type.first(), model),
                               swift_type_name(type.second(), model));
        case TypeTag::Function:
            return fmt::format("({}) throws -> {}", joined_types(type.parts, type.arity(), model),
                               swift_type_name(type.result(), model));
        case TypeTag::Param:
            return model.type_params.name(type.index);
        case TypeTag::Inductive: {
            // A generic inductive lists its arguments in angle brackets, so a type named Tree with
            // a Nat part gives Tree<VorpaNat>.
            const std::string& name = model_type(model, type.index).name;
            if (type.parts.empty()) return name;
            return fmt::format("{}<{}>", name, joined_types(type.parts, type.parts.size(), model));
        }
        case TypeTag::Opaque:
            return "VorpaOpaque";
        default:
            // Any tag not handled above is a generator bug, reported with the tag's numeric value.
            panic(fmt::format("swift_type_name: type tag {}", tag));
    }
}

std::string swift_escaping_type(const wire::Type& type, const SwiftModel& model) {
    std::string text = swift_type_name(type, model);
    // Only a function type at the top level is marked; an Option of a function gets no mark.
    if (type.tag == TypeTag::Function) return "@escaping " + text;
    return text;
}

std::string swift_type_descriptor(const wire::Type& type, const SwiftModel& model,
                                  DescriptorMode mode) {
    const auto tag = static_cast<std::size_t>(type.tag);
    // Leaves are static members of Vorpa, so Nat gives Vorpa.nat and String gives Vorpa.string.
    if (tag <= static_cast<std::size_t>(TypeTag::FloatArray))
        return fmt::format("Vorpa.{}", kLeafDescriptors[tag]);
    const auto part = [&](const wire::Type& t) { return swift_type_descriptor(t, model, mode); };
    switch (type.tag) {
        case TypeTag::Option:
            return fmt::format("Vorpa.option({})", part(type.element()));
        case TypeTag::List:
            return fmt::format("Vorpa.list({})", part(type.element()));
        case TypeTag::Array:
            return fmt::format("Vorpa.array({})", part(type.element()));
        case TypeTag::Prod:
            return fmt::format("Vorpa.pair({}, {})", part(type.first()), part(type.second()));
        case TypeTag::Except:
            return fmt::format("Vorpa.except({}, {})", part(type.first()), part(type.second()));
        case TypeTag::Function:
            return fmt::format("Vorpa.function({}, returns: {})",
                               joined_descriptors(type.parts, type.arity(), model, mode),
                               part(type.result()));
        case TypeTag::Param:
            // Generic writes the descriptor parameter name from type_params, and Local writes its
            // lower-case name; both share the index, so the same parameter is named consistently
            // in either form.
            return mode == DescriptorMode::Generic
                       ? model.type_params.item(host::TypeParamItem::DescriptorName, type.index)
                       : model.type_params.lower_name(type.index);
        case TypeTag::Inductive: {
            const std::string& holder = model_type(model, type.index).descriptor_holder;
            // An opaque type's instance: the Lean type its handles hold.
            if (!type.lean_type.empty()) {
                return fmt::format("{}.vorpaType(held: {})", holder,
                                   swift_string_literal(type.lean_type));
            }
            // Without parts, `vorpaType` is read as a property; with parts, it is called with one
            // descriptor per part, in part order.
            if (type.parts.empty()) return holder + ".vorpaType";
            return fmt::format("{}.vorpaType({})", holder,
                               joined_descriptors(type.parts, type.parts.size(), model, mode));
        }
        case TypeTag::Opaque:
            // As for an inductive, a held Lean type yields Vorpa.held with that type as a literal;
            // otherwise it falls back to the plain opaque descriptor.
            if (!type.lean_type.empty()) {
                return fmt::format("Vorpa.held({})", swift_string_literal(type.lean_type));
            }
            return "Vorpa.opaque";
        default:
            panic(fmt::format("swift_type_descriptor: type tag {}", tag));
    }
}

}  // namespace vorpa::codegen::swift
