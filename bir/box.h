#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/arena.h"
#include "platform/cbor/schema.h"

namespace vorpa::bir {

// A value held out of line but owned, copied and compared like a member held by value. It
// keeps large and less common members out of the records that hold them, so that the many
// small statements of a program stay small. An empty box (made by default or moved from)
// holds a default T, allocated only when it is first changed. A value read as part of a
// program lives in the program's arena, like the lists of bir/list.h (a copy lives on the
// heap; a moved box keeps its value where it is).
template <class T>
class Box {
  public:
    Box() = default;
    Box(T value) : value_(tagged(new T(std::move(value)), false)) {}
    Box(const Box& other) : value_(other.value_ ? tagged(new T(*other), false) : 0) {}
    Box(Box&& other) noexcept : value_(std::exchange(other.value_, 0)) {}
    Box& operator=(const Box& other) {
        if (this != &other) {
            Box copy(other);
            std::swap(value_, copy.value_);
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        Box taken(std::move(other));
        std::swap(value_, taken.value_);
        return *this;
    }
    ~Box() { release(); }

    T& operator*() {
        if (!value_) {
            value_ = tagged(new T(), false);
        }
        return *pointer();
    }
    const T& operator*() const { return value_ ? *pointer() : empty(); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    bool operator==(const Box& other) const { return **this == *other; }

    // Makes the box hold a default T taken from `arena` (the heap when null), for reading.
    T& emplace(platform::Arena* arena) {
        release();
        value_ = 0;
        if (arena == nullptr) {
            return **this;
        }
        T* const value = ::new (arena->allocate<T>(1)) T();
        value_ = tagged(value, true);
        return *value;
    }

  private:
    static constexpr std::uintptr_t kInArena = 1;

    static std::uintptr_t tagged(T* value, bool in_arena) {
        static_assert(alignof(T) > 1, "the low bit of the pointer says where the value lives");
        return reinterpret_cast<std::uintptr_t>(value) | (in_arena ? kInArena : 0);
    }
    T* pointer() const { return reinterpret_cast<T*>(value_ & ~kInArena); }

    void release() noexcept {
        if (value_ & kInArena) {
            std::destroy_at(pointer());
        } else {
            delete pointer();
        }
    }

    static const T& empty() {
        static const T value{};
        return value;
    }

    std::uintptr_t value_ = 0;
};

}  // namespace vorpa::bir

// A boxed member reads as its value.
template <class T>
struct vorpa::platform::cbor::Schema<vorpa::bir::Box<T>> {
    static bool read(Decoder& decoder, bir::Box<T>& out) {
        return Schema<T>::read(decoder, out.emplace(decoder.arena()));
    }
};
