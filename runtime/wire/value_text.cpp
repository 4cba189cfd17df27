// The text forms of host values and type expressions that messages quote, and the decimal
// digits of Nat and Int magnitudes.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/values/bigint_arith.h"
#include "runtime/values/bignum.h"
#include "runtime/wire/codec_support.h"
#include "runtime/wire/host_value.h"

namespace vorpa::wire {
namespace {

// "\u{" with the code in lower-case hexadecimal and "}".
void append_code_escape(std::string& out, uint32_t code) {
    out += "\\u{" + hex_code(code).substr(2) + "}";
}

// Encodes in one to four UTF-8 bytes, chosen by range; for example 0xE9 gives 0xC0|3 = C3 and then
// 0x80|0x29 = A9. append_char calls it only with codes that check_unicode_scalar accepted.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Appends the escape of a character that cannot stand as it is between `quote`s, and
// answers whether it needed one.
bool append_escape(std::string& out, uint32_t code, char quote) {
    switch (code) {
        case '\\':
            out += "\\\\";
            return true;
        case '\n':
            out += "\\n";
            return true;
        case '\r':
            out += "\\r";
            return true;
        case '\t':
            out += "\\t";
            return true;
        case 0:
            out += "\\0";
            return true;
        default:
            break;
    }
    // Only the active quote is escaped: a double quote inside a Char, or a single quote inside a
    // String, stays as it is.
    if (code == static_cast<uint32_t>(quote)) {
        out.push_back('\\');
        out.push_back(quote);
        return true;
    }
    if (code < 0x20 || code == 0x7F) {
        append_code_escape(out, code);
        return true;
    }
    return false;
}

void append_char(std::string& out, uint32_t code) {
    out.push_back('\'');
    if (!check_unicode_scalar(code)) {
        append_code_escape(out, code);
    } else if (!append_escape(out, code, '\'')) {
        append_utf8(out, code);
    }
    out.push_back('\'');
}

void append_string(std::string& out, const std::string& text) {
    out.push_back('"');
    // The text is walked byte by byte. The uint8_t cast keeps a high byte at 0x80..0xFF, which
    // matches no escape, so that byte is copied unchanged.
    for (char c : text) {
        // Bytes of multi-byte characters stand as they are.
        if (!append_escape(out, static_cast<uint8_t>(c), '"')) out.push_back(c);
    }
    out.push_back('"');
}

// The shortest decimal text that reads back to the same float.
template <class F>
void append_float(std::string& out, F x) {
    // Any NaN, whatever its sign or payload, prints as the one spelling "NaN". Infinities take
    // to_chars' own text.
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    char buffer[64];
    // With no format argument, to_chars writes the shortest round-tripping form. Sixty-four bytes
    // is more than that form of a double needs, and only the chars up to written.ptr are appended.
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.append(buffer, written.ptr);
}

// A Float32 keeps its bits in the low half of the u64. The memcpy reinterprets those bits without
// breaking aliasing rules.
float float32_of(uint64_t bits) {
    const uint32_t narrow = static_cast<uint32_t>(bits);
    float x;
    std::memcpy(&x, &narrow, sizeof x);
    return x;
}

double float_of(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// "?" is returned for a number outside ValueKind, which append_type's default can produce when it
// casts a TypeTag.
const char* name_of(ValueKind kind) {
    switch (kind) {
        case ValueKind::Nat:
            return "Nat";
        case ValueKind::Int:
            return "Int";
        case ValueKind::Bool:
            return "Bool";
        case ValueKind::UInt8:
            return "UInt8";
        case ValueKind::UInt16:
            return "UInt16";
        case ValueKind::UInt32:
            return "UInt32";
        case ValueKind::UInt64:
            return "UInt64";
        case ValueKind::USize:
            return "USize";
        case ValueKind::Int8:
            return "Int8";
        case ValueKind::Int16:
            return "Int16";
        case ValueKind::Int32:
            return "Int32";
        case ValueKind::Int64:
            return "Int64";
        case ValueKind::ISize:
            return "ISize";
        case ValueKind::Float:
            return "Float";
        case ValueKind::Float32:
            return "Float32";
        case ValueKind::Char:
            return "Char";
        case ValueKind::String:
            return "String";
        case ValueKind::Unit:
            return "Unit";
        case ValueKind::ByteArray:
            return "ByteArray";
        case ValueKind::FloatArray:
            return "FloatArray";
        case ValueKind::Option:
            return "Option";
        case ValueKind::List:
            return "List";
        case ValueKind::Array:
            return "Array";
        case ValueKind::Prod:
            return "Prod";
        case ValueKind::Except:
            return "Except";
        case ValueKind::Function:
            return "Function";
        case ValueKind::Ctor:
            return "Ctor";
        case ValueKind::Opaque:
            return "Opaque";
    }
    return "?";
}

// One step of the printer: a value to print, or a fixed text that closes or separates.
struct PrintItem {
    const Value* value;
    const char* text;
};

// Appends a node's text up to its parts, and schedules the parts with the texts between and
// after them (pushed in reverse, so that they come off the stack in order).
void print_node(const Value& value, std::string& out, std::vector<PrintItem>& stack) {
    // The kind's name always comes first and the payload follows it. Some(Nat 5) prints as
    // "Option(Some(" then "Nat(5)" then "))", giving Option(Some(Nat(5))).
    out += name_of(value.kind);
    // The close is pushed first so that it pops last. Parts go on from the last to the first with
    // ", " between them, so parts [a, b] stack as close, b, ", ", a and pop as a, ", ", b, close.
    auto schedule_parts = [&](const char* close) {
        stack.push_back({nullptr, close});
        for (size_t i = value.parts.size(); i > 0; --i) {
            stack.push_back({&value.parts[i - 1], nullptr});
            if (i > 1) stack.push_back({nullptr, ", "});
        }
    };
    switch (value.kind) {
        case ValueKind::Nat:
            out += '(';
            out += magnitude_decimal(value.bytes);
            out += ')';
            return;
        case ValueKind::Int:
            // flag marks a negative Int. The magnitude is always printed unsigned after the sign.
            out += value.flag ? "(-" : "(";
            out += magnitude_decimal(value.bytes);
            out += ')';
            return;
        case ValueKind::Bool:
            out += value.bits != 0 ? "(true)" : "(false)";
            return;
        case ValueKind::UInt8:
        case ValueKind::UInt16:
        case ValueKind::UInt32:
        case ValueKind::UInt64:
        case ValueKind::USize:
        // Opaque shares the unsigned form, so its bits print as plain decimal.
        case ValueKind::Opaque:
            out += '(';
            out += std::to_string(value.bits);
            out += ')';
            return;
        case ValueKind::Int8:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
        case ValueKind::ISize:
            out += '(';
            // The 64 bits are read as a two's-complement int64_t, whatever the width of the kind.
            out += std::to_string(static_cast<int64_t>(value.bits));
            out += ')';
            return;
        case ValueKind::Float:
            out += "(";
            append_float(out, float_of(value.bits));
            out += ")";
            return;
        case ValueKind::Float32:
            out += "(";
            append_float(out, float32_of(value.bits));
            out += ")";
            return;
        case ValueKind::Char:
            out += "(";
            append_char(out, static_cast<uint32_t>(value.bits));
            out += ")";
            return;
        case ValueKind::String:
            out += "(";
            append_string(out, value.bytes);
            out += ")";
            return;
        // Unit prints as its name alone, "Unit".
        case ValueKind::Unit:
            return;
        case ValueKind::ByteArray:
            out += "([";
            for (size_t i = 0; i < value.bytes.size(); ++i) {
                if (i > 0) out += ", ";
                // The cast makes each byte print as 0..255; byte 0xFF prints as 255, not -1.
                out += std::to_string(static_cast<uint8_t>(value.bytes[i]));
            }
            out += "])";
            return;
        case ValueKind::FloatArray:
            out += "([";
            for (size_t i = 0; i < value.floats.size(); ++i) {
                if (i > 0) out += ", ";
                append_float(out, value.floats[i]);
            }
            out += "])";
            return;
        case ValueKind::Option:
            // None is an Option with no parts. Some schedules its one part between "(Some(" and
            // "))".
            if (value.parts.empty()) {
                out += "(None)";
                return;
            }
            out += "(Some(";
            schedule_parts("))");
            return;
        case ValueKind::Except:
            // A set flag means Ok and a clear one means Err, and either way the one part follows.
            out += value.flag ? "(Ok(" : "(Err(";
            schedule_parts("))");
            return;
        case ValueKind::List:
        case ValueKind::Array:
            out += "([";
            schedule_parts("])");
            return;
        case ValueKind::Prod:
            out += "(";
            schedule_parts(")");
            return;
        case ValueKind::Function:
            // The bits are printed after the Lean or Host marker, for example Function(Host(7)).
            out += value.function == FunctionKind::Lean ? "(Lean(" : "(Host(";
            out += std::to_string(value.bits) + "))";
            return;
        case ValueKind::Ctor:
            // A Ctor prints its bits as the index, then its parts as fields, for example Ctor
            // {index: 2, fields: [Nat(1)]}.
            out += " {index: ";
            out += std::to_string(value.bits);
            out += ", fields: [";
            schedule_parts("]}");
            return;
    }
}

// Forward declaration needed because append_types and append_type call each other.
void append_type(std::string& out, const Type& type);

void append_types(std::string& out, const Type* types, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        append_type(out, types[i]);
    }
}

// Type expressions from hosts are depth-limited when read, so recursion is bounded here.
void append_type(std::string& out, const Type& type) {
    switch (type.tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array:
            out += type.tag == TypeTag::Option ? "Option("
                   : type.tag == TypeTag::List ? "List("
                                               : "Array(";
            append_type(out, type.element());
            out += ")";
            return;
        case TypeTag::Prod:
            out += "Prod(";
            // Prod always prints exactly two parts, so type.parts must hold at least two.
            append_types(out, type.parts.data(), 2);
            out += ")";
            return;
        case TypeTag::Except:
            out += "Except {error: ";
            append_type(out, type.first());
            out += ", value: ";
            append_type(out, type.second());
            out += "}";
            return;
        case TypeTag::Function:
            out += "Function {params: [";
            // The first arity() parts are the parameters; result() is printed separately.
            append_types(out, type.parts.data(), type.arity());
            out += "], result: ";
            append_type(out, type.result());
            out += "}";
            return;
        case TypeTag::Param:
            out += "Param(" + std::to_string(type.index) + ")";
            return;
        case TypeTag::Inductive:
            out += "Inductive {index: " + std::to_string(type.index) + ", args: [";
            append_types(out, type.parts.data(), type.parts.size());
            out += "]}";
            return;
        // Relies on each payload-less TypeTag having the number of the ValueKind of the same name;
        // a tag without a matching kind prints "?".
        default:
            // Every other tag names a variant without payload, under the value's name.
            out += name_of(static_cast<ValueKind>(static_cast<uint8_t>(type.tag)));
            return;
    }
}

}  // namespace

// Drives print_node with an explicit stack, so a deeply nested value, such as a long List of
// Lists, never deepens the C++ call stack.
std::string value_text(const Value& value) {
    std::string out;
    std::vector<PrintItem> stack{{&value, nullptr}};
    while (!stack.empty()) {
        const PrintItem item = stack.back();
        stack.pop_back();
        if (item.value == nullptr) {
            out += item.text;
        } else {
            print_node(*item.value, out, stack);
        }
    }
    return out;
}

std::string type_text(const Type& type) {
    std::string out;
    append_type(out, type);
    return out;
}

// The magnitude is little-endian bytes, lowest byte first. Up to 8 bytes are folded into a u64
// starting from the last byte, so "\x2c\x01" gives 0x012C = 300, and an empty magnitude gives "0".
std::string magnitude_decimal(std::string_view magnitude) {
    if (magnitude.size() <= 8) {
        uint64_t n = 0;
        for (size_t i = magnitude.size(); i > 0; --i)
            n = n << 8 | static_cast<uint8_t>(magnitude[i - 1]);
        return std::to_string(n);
    }
    // Longer magnitudes are packed into little-endian 64-bit words, with the high bytes of the top
    // word left zero; 9 bytes make 2 words.
    std::vector<uint64_t> digits((magnitude.size() + 7) / 8);
    for (size_t i = 0; i < magnitude.size(); ++i)
        digits[i / 8] |= uint64_t{static_cast<uint8_t>(magnitude[i])} << (i % 8 * 8);
    return runtime::magnitude_decimal_text(digits.data(), digits.size());
}

// Refuses empty text and any character other than 0-9, including signs and spaces.
std::optional<std::string> magnitude_from_decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    runtime::BigInt value = runtime::bigint_from_decimal_digits(digits.data(), digits.size());
    const uint64_t* words = runtime::bigint_digits(value);
    std::string magnitude;
    // Copies value.size words out as little-endian bytes. Trailing zero bytes are then dropped, so
    // "300" gives "\x2c\x01", the same form magnitude_decimal reads.
    for (size_t i = 0; i < value.size * 8; ++i)
        magnitude.push_back(static_cast<char>(words[i / 8] >> (i % 8 * 8)));
    while (!magnitude.empty() && magnitude.back() == 0)
        magnitude.pop_back();
    // words points into value, so the BigInt is freed only after the bytes have been copied out.
    runtime::free_bigint(value);
    return magnitude;
}

}  // namespace vorpa::wire
