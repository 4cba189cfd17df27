#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/arena.h"
#include "platform/cbor/schema.h"

namespace vorpa::bir {

// A list of a program's nodes, a vector in 16 bytes. A list read as part of a program takes
// its storage from the program's arena and, when it goes, only destroys its elements; every
// other list keeps its storage on the heap: one made by hand, every copy, and a read list that
// grows past what it was given. A moved list keeps its storage, so a list moved out of a
// program must not outlive the program.
template <class T>
class List {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    List() noexcept = default;
    List(std::initializer_list<T> items) : List() { append_copies(items.begin(), items.size()); }
    List(const List& other) : List() { append_copies(other.begin(), other.size()); }
    List(List&& other) noexcept { swap(other); }
    List& operator=(const List& other) {
        if (this != &other) {
            List copy(other);
            swap(copy);
        }
        return *this;
    }
    List& operator=(List&& other) noexcept {
        List taken(std::move(other));
        swap(taken);
        return *this;
    }
    List& operator=(std::initializer_list<T> items) {
        List copy(items);
        swap(copy);
        return *this;
    }
    ~List() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    static constexpr std::size_t max_size() { return kMaxSize; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T* cbegin() const { return data_; }
    const T* cend() const { return data_ + size_; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(std::size_t count) { reserve(count, nullptr); }
    // Storage for `count` elements taken from `arena` (the heap when null), unless the list
    // has that much already.
    void reserve(std::size_t count, platform::Arena* arena) {
        if (count > capacity_) {
            move_to_storage(count, arena);
        }
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ < capacity_) {
            T* const element = ::new (data_ + size_) T(std::forward<Args>(args)...);
            ++size_;
            return *element;
        }
        // The arguments may name an element of this list: make the new element before the
        // old ones move.
        if (size_ == kMaxSize) {
            throw std::length_error("bir::List is full");
        }
        const std::size_t grown =
            std::min<std::size_t>(std::max<std::size_t>(4, 2 * size_), kMaxSize);
        T* const fresh = std::allocator<T>().allocate(grown);
        T* element;
        try {
            element = ::new (fresh + size_) T(std::forward<Args>(args)...);
        } catch (...) {
            std::allocator<T>().deallocate(fresh, grown);
            throw;
        }
        adopt(fresh, grown, false);
        ++size_;
        return *element;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() {
        --size_;
        std::destroy_at(data_ + size_);
    }
    void clear() {
        std::destroy_n(data_, size_);
        size_ = 0;
    }

    void swap(List& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        const std::uint32_t capacity = capacity_;
        capacity_ = other.capacity_;
        other.capacity_ = capacity;
        const bool borrowed = borrowed_;
        borrowed_ = other.borrowed_;
        other.borrowed_ = borrowed;
    }

    friend bool operator==(const List& a, const List& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    static constexpr std::size_t kMaxSize = (std::size_t{1} << 31) - 1;

    void append_copies(const T* first, std::size_t count) {
        reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            emplace_back(first[i]);
        }
    }

    void move_to_storage(std::size_t count, platform::Arena* arena) {
        if (count > kMaxSize) {
            throw std::length_error("bir::List is full");
        }
        T* const fresh =
            arena != nullptr ? arena->allocate<T>(count) : std::allocator<T>().allocate(count);
        adopt(fresh, count, arena != nullptr);
    }

    // Moves the elements into `fresh` storage for `capacity` elements and lets the old go.
    void adopt(T* fresh, std::size_t capacity, bool borrowed) noexcept {
        static_assert(std::is_nothrow_move_constructible_v<T>);
        std::uninitialized_move_n(data_, size_, fresh);
        release();
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(capacity);
        borrowed_ = borrowed;
    }

    // Destroys the elements and gives back heap storage; the size is left as it was.
    void release() noexcept {
        std::destroy_n(data_, size_);
        if (data_ != nullptr && !borrowed_) {
            std::allocator<T>().deallocate(data_, capacity_);
        }
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ : 31 = 0;
    std::uint32_t borrowed_ : 1 = false;  // the storage belongs to an arena
};

}  // namespace vorpa::bir

// A list is read into storage from the decoder's arena, when it has one.
template <class T>
struct vorpa::platform::cbor::Schema<vorpa::bir::List<T>> {
    static bool read(Decoder& decoder, bir::List<T>& out) {
        return read_list(decoder, out, kReadElement<T>, Schema<T>::name());
    }
};
