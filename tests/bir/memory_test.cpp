// Peak heap while reading hostile list lengths, measured by counting every allocation of
// this test program (it replaces the global operator new, so it runs alone).

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "bir/program.h"
#include "tests/bir/bir_test_support.h"

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void count_allocation(void* pointer) {
    const std::size_t now = g_current += malloc_usable_size(pointer);
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    count_allocation(pointer);
    return pointer;
}

void operator delete(void* pointer) noexcept {
    if (pointer != nullptr) {
        g_current -= malloc_usable_size(pointer);
        std::free(pointer);
    }
}

void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// Peak heap above what was in use before, while reading `payload` as a program.
std::size_t peak_while_reading(const std::string& payload, std::string& error) {
    const std::size_t before = g_current.load();
    g_peak = before;
    error = error_text(decode<Program>(payload));
    return g_peak.load() - before;
}

std::string program_with_declarations(const std::string& list) {
    return entries({{text("bir_version"), integer(3)},
                    {text("modules"), array(0)},
                    {text("declarations"), list}});
}

TEST(ListReservation, AHugeDeclaredLengthReservesLittle) {
    std::string error;
    // 4,000,000,000 declarations announced, three bytes given.
    const std::size_t peak =
        peak_while_reading(program_with_declarations(head(4, 4000000000) + "\xa6\x64\x62"), error);
    EXPECT_EQ(error, kIo);
    EXPECT_LT(peak, 64u << 10);
}

TEST(ListReservation, NeverReservesMoreThanOneMebibyteUpFront) {
    std::string error;
    // Plenty of input behind the header, but its first element is not a declaration.
    const std::size_t peak = peak_while_reading(
        program_with_declarations(head(4, 4000000000) + text(std::string(4 << 20, 'x'))), error);
    EXPECT_EQ(error, semantic("invalid type: string, expected map"));
    EXPECT_GE(peak, 512u << 10);
    EXPECT_LT(peak, (1u << 20) + (64u << 10));
}

TEST(ListReservation, NestedInflatedListsShareOneBudget) {
    // Join points nested 1,000 deep, each block's statement list announcing 4,294,967,295
    // statements; each list alone may reserve, but together they stay near the input's size.
    const std::string open = map(2) + text("stmts") + head(4, 0xFFFFFFFF) + map(1) +
                             text("join") + map(3) + text("id") + integer(0) + text("params") +
                             array(0) + text("body");
    std::string body;
    for (int i = 0; i < 1000; ++i) body += open;
    body += map(2) + text("stmts") + array(0) + text("terminator") + text("unreachable");
    body += text("terminator") + text("unreachable");
    const std::string declaration =
        entries({{text("name"), text("f")},
                 {text("module"), text("M")},
                 {text("origin"), kNull},
                 {text("params"), array(0)},
                 {text("result"), text("object")},
                 {text("body"), variant("function", entries({{text("block"), body}}))}});
    std::string error;
    const std::size_t peak = peak_while_reading(program_with_declarations(elements({declaration})),
                                                error);
    EXPECT_FALSE(error.empty());
    EXPECT_LT(peak, 4u << 20) << error;
}

}  // namespace
}  // namespace vorpa::bir
