#pragma once

#include <memory>
#include <utility>

#include "platform/cbor/schema.h"

namespace vorpa::bir {

// A value held on the heap but owned, copied and compared like a member held by value. It
// keeps large and less common members out of the records that hold them, so that the many
// small statements of a program stay small. An empty box (made by default or moved from)
// holds a default T, allocated only when it is first changed.
template <class T>
class Box {
  public:
    Box() = default;
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() {
        if (!value_) {
            value_ = std::make_unique<T>();
        }
        return *value_;
    }
    const T& operator*() const { return value_ ? *value_ : empty(); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    bool operator==(const Box& other) const { return **this == *other; }

  private:
    static const T& empty() {
        static const T value{};
        return value;
    }

    std::unique_ptr<T> value_;
};

}  // namespace vorpa::bir

// A boxed member reads as its value.
template <class T>
struct vorpa::platform::cbor::Schema<vorpa::bir::Box<T>> {
    static bool read(Decoder& decoder, bir::Box<T>& out) { return Schema<T>::read(decoder, *out); }
};
