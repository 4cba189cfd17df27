#pragma once

// Wire bytes written out by hand in tests, independently of the encoders under test.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/wire/type.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire::test {

class WireBuilder {
  public:
    WireBuilder& u8(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    WireBuilder& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    WireBuilder& raw(std::initializer_list<uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    WireBuilder& text(const std::string& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A u32 length and the bytes.
    WireBuilder& str(const std::string& bytes) {
        return u32(static_cast<uint32_t>(bytes.size())).text(bytes);
    }
    // The type table header: magic, version 2 and the declaration count.
    WireBuilder& table(uint32_t count) { return text("VRPT").u32(2).u32(count); }

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

inline Type simple(TypeTag tag) {
    return Type::simple(tag);
}

inline Type nat() {
    return Type::simple(TypeTag::Nat);
}

}  // namespace vorpa::wire::test
