#pragma once

// The failure of every wire decoder and checker, and the result type they return. The
// runtime is built without exceptions and for C++17, so this stands in for std::expected.

#include <optional>
#include <string>
#include <utility>

namespace vorpa::wire {

// One owned message text: lower case, no final period.
struct WireError {
    std::string message;
};

inline bool operator==(const WireError& a, const WireError& b) {
    return a.message == b.message;
}

// Either a value or the WireError that stopped its making.
template <class T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(WireError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only on success.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Only on failure.
    const WireError& error() const { return *error_; }
    WireError take_error() { return std::move(*error_); }

  private:
    std::optional<T> value_;
    std::optional<WireError> error_;
};

// Success with nothing to return, or the failure.
template <>
class Result<void> {
  public:
    Result() = default;
    Result(WireError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const WireError& error() const { return *error_; }
    WireError take_error() { return std::move(*error_); }

  private:
    std::optional<WireError> error_;
};

}  // namespace vorpa::wire
