// Finding declarations by name and extern entries in a list.

#include <algorithm>

#include "bir/program.h"

namespace vorpa::bir {

// std::string_view compares through char_traits<char>, which orders bytes as unsigned values
// (like memcmp): the order of code points, in which a valid program's names ascend.
const Declaration* Program::declaration(std::string_view name) const {
    if (declarations.empty()) return nullptr;
    std::size_t base = 0;
    std::size_t size = declarations.size();
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t mid = base + half;
        if (std::string_view(declarations[mid].name) <= name) base = mid;
        size -= half;
    }
    const Declaration& found = declarations[base];
    return found.name == name ? &found : nullptr;
}

bool contains_extern_entry(const ExternEntry& entry, const List<ExternEntry>& entries) {
    return std::ranges::find(entries, entry) != entries.end();
}

}  // namespace vorpa::bir
