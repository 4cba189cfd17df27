// The errors of the C value API: an IO failure's text, an EIO failure's value (whose text
// stands as the message), or the reason an input or answer was refused.

#include <string>
#include <utility>

#include "runtime/wire/c_value_api.h"

namespace vorpa::wire {

vorpa_error* new_malformed_error(std::string message) {
    return new vorpa_error{VORPA_ERROR_MALFORMED, std::move(message), nullptr};
}

vorpa_error* new_io_error(std::string message) {
    return new vorpa_error{VORPA_ERROR_IO, std::move(message), nullptr};
}

// The text is taken before the value is moved into the error, since the move leaves `value`
// unusable for value_text.
vorpa_error* new_value_error(Value value) {
    std::string message = value_text(value);
    return new vorpa_error{VORPA_ERROR_VALUE, std::move(message), new_c_value(std::move(value))};
}

}  // namespace vorpa::wire

using namespace vorpa::wire;

extern "C" uint32_t vorpa_error_kind(const vorpa_error* e) {
    if (e == nullptr) usage_panic("vorpa_error_kind", "the error is NULL");
    return e->kind;
}

// The pointer is into the error's own string, so it stays valid only until the error is freed.
extern "C" const char* vorpa_error_message(const vorpa_error* e) {
    if (e == nullptr) usage_panic("vorpa_error_message", "the error is NULL");
    return e->message.c_str();
}

extern "C" size_t vorpa_error_message_length(const vorpa_error* e) {
    if (e == nullptr) usage_panic("vorpa_error_message_length", "the error is NULL");
    return e->message.size();
}

// The value stays owned by the error. Errors built by the IO and malformed constructors here carry
// null.
extern "C" const vorpa_value* vorpa_error_value(const vorpa_error* e) {
    if (e == nullptr) usage_panic("vorpa_error_value", "the error is NULL");
    return e->value;
}

// A null message becomes empty text, because a std::string cannot be built from a null pointer.
extern "C" vorpa_error* vorpa_error_io(const char* message) {
    return new_io_error(message != nullptr ? message : "");
}

extern "C" vorpa_error* vorpa_error_from_value(vorpa_value* v) {
    // This takes `v`: its value moves into the error and `v` is then forgotten. A null `v` gives
    // no error at all.
    if (v == nullptr) return nullptr;
    vorpa_error* error = new_value_error(std::move(as_value(v)));
    forget_c_value(v);
    return error;
}

extern "C" vorpa_error* vorpa_error_clone(const vorpa_error* e) {
    if (e == nullptr) return nullptr;
    return new vorpa_error{e->kind, e->message, vorpa_value_clone(e->value)};
}

extern "C" void vorpa_error_free(vorpa_error* e) {
    if (e == nullptr) return;
    // The error owns its value, so the value goes with it.
    vorpa_value_free(e->value);
    delete e;
}
