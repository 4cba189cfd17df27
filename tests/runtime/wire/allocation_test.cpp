// Counts claimed by the input never drive an allocation: this test binary replaces the
// global allocation functions to see the largest block asked for while a table is read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "runtime/wire/type_table.h"
#include "tests/runtime/wire/wire_builder.h"

namespace {

// Set only around the decode call, so allocations made by gtest and the builders stay out of the
// measurement.
bool counting = false;
size_t largest = 0;

}  // namespace

void* operator new(size_t size) {
    if (counting && size > largest) largest = size;
    // malloc(0) may return null, so a zero-size request asks for one byte; a failed allocation
    // aborts instead of throwing.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::abort();
}

// Both deletes pair with the malloc above; the sized form ignores its size.
void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

namespace vorpa::wire {
namespace {

size_t largest_allocation_while_decoding(const Bytes& bytes, std::string& message) {
    largest = 0;
    counting = true;
    // Any allocation made during decoding passes through the replaced operator new while counting
    // is true.
    Result<TypeTable> table = TypeTable::decode(bytes.data(), bytes.size());
    counting = false;
    message = table ? "ok" : table.error().message;
    return largest;
}

TEST(TypeTableAllocation, HugeCountsReserveNothing) {
    struct Case {
        Bytes bytes;
        std::string message;
    };
    test::WireBuilder many_ctors;
    // The final 0xFFFFFFFF is a claimed count with no data behind it, so decoding must fail on the
    // truncation.
    many_ctors.table(1).str("T").u8(0).u32(0).u8(7).u8(0).u32(0xFFFFFFFF);
    test::WireBuilder many_fields;
    many_fields.table(1).str("T").u8(0).u32(0).u8(7).u8(0).u32(1);
    many_fields.str("T.mk").u32(0).u32(0).u32(0).u32(0).u32(0xFFFFFFFF);
    const Case cases[] = {
        {test::WireBuilder().table(0xFFFFFFFF).bytes(),
         "wire data ends after 12 bytes; 4 more expected"},
        {many_ctors.bytes(), "wire data ends after 28 bytes; 4 more expected"},
        {many_fields.bytes(), "wire data ends after 56 bytes; 4 more expected"},
    };
    for (const Case& c : cases) {
        std::string message;
        // Reserving even a few entries per claimed count would exceed this 64-byte bound.
        EXPECT_LE(largest_allocation_while_decoding(c.bytes, message), 64u);
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
}  // namespace vorpa::wire
