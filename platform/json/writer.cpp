/*
 * Streams JSON tokens into a caller-owned string and tracks nesting in a stack of frames, each an
 * open object or array with its count of entries. Every value passes through before_value, which
 * places the comma and line break in arrays or consumes the pending member name in objects. It
 * then passes through after_value, which marks the root finished once the stack is empty. A UTF-8
 * failure is stored in error_, and every later call returns at once.
 */
#include "platform/json/writer.h"

#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "platform/panic.h"
#include "platform/text.h"

namespace vorpa::platform::json {

Writer::Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

void Writer::begin_object() {
    if (error_) return;
    before_value();
    out_ += '{';
    open_.push_back({true, 0});
}

void Writer::end_object() {
    if (error_) return;
    if (open_.empty() || !open_.back().object || key_pending_) {
        panic("a JSON object ends where none is open or a member lacks its value");
    }
    // Only a non-empty container puts its closing bracket on a line of its own at the parent's
    // depth; an empty one stays {} or [].
    if (open_.back().count > 0) new_line(open_.size() - 1);
    out_ += '}';
    open_.pop_back();
    after_value();
}

void Writer::begin_array() {
    if (error_) return;
    before_value();
    out_ += '[';
    open_.push_back({false, 0});
}

void Writer::end_array() {
    if (error_) return;
    if (open_.empty() || open_.back().object) panic("a JSON array ends where none is open");
    if (open_.back().count > 0) new_line(open_.size() - 1);
    out_ += ']';
    open_.pop_back();
    after_value();
}

void Writer::key(std::string_view name) {
    if (error_) return;
    if (open_.empty() || !open_.back().object || key_pending_) {
        panic("a JSON member name outside an object or without a value before it");
    }
    if (!is_utf8(name)) {
        error_ = WriteError{"text contains invalid UTF-8 characters"};
        return;
    }
    Frame& object = open_.back();
    // The post-increment tests the count before this member, so a comma precedes every member but
    // the first.
    if (object.count++ > 0) out_ += ',';
    // Members sit one level deeper than their object: with one open frame, a member is indented by
    // 2 blanks in Pretty layout.
    new_line(open_.size());
    append_string(name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    key_pending_ = true;
}

void Writer::string(std::string_view text) {
    if (error_) return;
    if (!is_utf8(text)) {
        error_ = WriteError{"text contains invalid UTF-8 characters"};
        return;
    }
    before_value();
    append_string(text);
    after_value();
}

void Writer::path(const std::filesystem::path& path) {
    if (error_) return;
    if (!is_utf8(path.native())) {
        error_ = WriteError{"path contains invalid UTF-8 characters"};
        return;
    }
    before_value();
    append_string(path.native());
    after_value();
}

void Writer::unsigned_integer(std::uint64_t value) {
    if (error_) return;
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
    after_value();
}

void Writer::number(const Number& value) {
    if (error_) return;
    before_value();
    const std::size_t start = out_.size();
    std::visit([&](auto n) { fmt::format_to(std::back_inserter(out_), "{}", n); }, value.value);
    // The double 3 formats as "3", which has neither '.' nor 'e', so ".0" is appended to give
    // "3.0"; 2.5 stays as formatted. Only text appended since start is searched.
    if (std::holds_alternative<double>(value.value) &&
        out_.find_first_of(".e", start) == std::string::npos)
        out_ += ".0";
    after_value();
}

void Writer::boolean(bool value) {
    if (error_) return;
    before_value();
    out_ += value ? "true" : "false";
    after_value();
}

void Writer::null() {
    if (error_) return;
    before_value();
    out_ += "null";
    after_value();
}

std::expected<void, WriteError> Writer::status() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

void Writer::before_value() {
    if (open_.empty()) {
        // A second root value after the first has been completed panics.
        if (finished_) panic("a JSON text holds one root value");
        return;
    }
    Frame& top = open_.back();
    if (top.object) {
        if (!key_pending_) panic("a JSON object member without a name");
        key_pending_ = false;
        return;
    }
    if (top.count++ > 0) out_ += ',';
    new_line(open_.size());
}

void Writer::after_value() {
    if (!open_.empty()) return;
    finished_ = true;
    if (layout_ == Layout::Pretty) out_ += '\n';
}

void Writer::new_line(std::size_t depth) {
    if (layout_ != Layout::Pretty) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

void Writer::append_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out_ += "\\u00";
                    out_ += kHex[(c >> 4) & 0xF];
                    out_ += kHex[c & 0xF];
                } else {
                    out_ += c;
                }
        }
    }
    out_ += '"';
}

}  // namespace vorpa::platform::json
