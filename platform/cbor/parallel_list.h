#pragma once

// Reading a long list of records on several threads. CBOR says where an element ends only to
// whoever reads every element before it, so the threads start at guesses: the input is cut
// into parts, each beginning at the first place in its share of the bytes that begins as the
// list's first element does (its map head and first key), and each part is read by the next
// idle thread up to the next part's start. The calling thread takes the parts in order, each
// only if it began exactly where the elements before it ended; between parts, and wherever a
// guess was wrong or a part stopped at an error, it reads on by itself. What it takes was read
// from a place the list's own reading reaches, with the same budgets, so the list, its errors
// and the position after it are those of read_list; only the time differs.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/arena.h"
#include "platform/cbor/decoder.h"
#include "platform/cbor/schema.h"
#include "platform/thread.h"

namespace vorpa::platform::cbor {

// How many threads read one list at most, and the fewest bytes of a part.
struct ParallelReading {
    std::size_t threads = 1;
    std::size_t part_bytes = 1;
};

// As many threads as the process has cores, up to eight, with parts of at least 1 MiB.
ParallelReading parallel_reading();

namespace detail {

// Parts a thread has to read, so that a slow part holds up no thread for long.
inline constexpr std::size_t kPartsPerThread = 4;
// The largest chunk of a reading thread's arena: what it leaves unfilled stays with the list.
inline constexpr std::size_t kReaderChunkBytes = std::size_t{64} << 10;

// How many bytes of `element` the parts' starts are found by: a map head and its first key,
// both in their short forms; 0 when the element does not begin so.
std::size_t element_prefix_length(std::span<const std::uint8_t> element);

// The offsets in `elements`, which begins with an element, where `parts` parts begin: 0, then,
// in each later share of the bytes, the first place that begins with the first
// `prefix_length` bytes. Increasing; shares where none is found are left out.
std::vector<std::uint64_t> speculative_starts(std::span<const std::uint8_t> elements,
                                              std::size_t prefix_length, std::size_t parts);

// Threads that read parts in the order of their index, each taking the next one not yet
// taken, until every part is taken or the readers stop. A part is begun only while fewer than
// twice `threads` parts after the last one taken are: what is read ahead waits in memory (one
// part a thread kept the threads waiting on each other). Stopping
// (or going) waits for the parts being read.
class PartReaders {
  public:
    // read(part, reader) reads a part on the thread of reader `reader` (below `threads`).
    PartReaders(std::size_t threads, std::size_t parts,
                std::function<void(std::size_t part, std::size_t reader)> read);
    PartReaders(const PartReaders&) = delete;
    PartReaders& operator=(const PartReaders&) = delete;
    ~PartReaders() { stop(); }

    // None when no thread could be started: then no part is read.
    std::size_t started() const { return threads_.size(); }
    // The parts before `part` are taken, and their memory free.
    void taken_before(std::size_t part);
    void stop();

  private:
    void run(std::size_t reader);

    std::function<void(std::size_t, std::size_t)> read_;
    std::size_t parts_;
    std::size_t ahead_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> taken_{0};
    std::atomic<bool> stopping_{false};
    std::vector<JoinableThread> threads_;
};

// What a part's reader read from the part's start on: the elements and the position after
// each, and whether it is done.
template <class T>
struct SpeculativePart {
    std::uint64_t start = 0;
    std::uint64_t limit = 0;  // the next part's start
    // A deque grows without copying what it holds, and frees it as it is taken.
    std::deque<T> elements;
    std::vector<std::uint64_t> ends;
    std::atomic<bool> done{false};
};

// Reads a part by a decoder like `base` at the part's start, into `arena` when there is one.
template <class T, class ReadElement>
void read_part(const Decoder& base, SpeculativePart<T>& part, Arena* arena,
               ReadElement& read_element) {
    Decoder reader = base.at(part.start);
    reader.set_arena(arena);
    try {
        while (reader.position() < part.limit) {
            T element{};
            if (!read_element(reader, element)) {
                break;
            }
            part.elements.push_back(std::move(element));
            part.ends.push_back(reader.position());
        }
    } catch (...) {
        // Out of memory, say: the calling thread reads this element again and meets it there.
    }
    part.done.store(true, std::memory_order_release);
    part.done.notify_one();
}

}  // namespace detail

// Reads a list as read_list does; a definite array of at least twice `how.part_bytes` on
// several threads.
template <class List, class ReadElement>
bool read_list_in_parallel(Decoder& decoder, List& out, ReadElement&& read_element,
                           std::string_view element_name, const ParallelReading& how) {
    using T = typename List::value_type;
    const std::span<const std::uint8_t> rest = decoder.rest();
    const std::size_t parts = std::min(how.threads * detail::kPartsPerThread,
                                       rest.size() / std::max(how.part_bytes, 1uz));
    // A definite array head, with no tag before it.
    if (how.threads < 2 || parts < 2 || rest[0] < 0x80 || rest[0] > 0x9b) {
        return read_list(decoder, out, read_element, element_name);
    }
    out.clear();
    Head head;
    if (!decoder.read_head(head)) {
        return false;
    }
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    detail::reserve_list(decoder, out, head.argument);
    const std::uint64_t first = decoder.position();
    const std::size_t prefix = detail::element_prefix_length(decoder.rest());
    const std::vector<std::uint64_t> starts =
        prefix != 0 && head.argument > 1 ? detail::speculative_starts(decoder.rest(), prefix, parts)
                                         : std::vector<std::uint64_t>{};
    auto speculative = std::make_unique<detail::SpeculativePart<T>[]>(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        speculative[i].start = first + starts[i];
        speculative[i].limit =
            i + 1 < starts.size() ? first + starts[i + 1] : first + decoder.rest().size();
    }
    // The readers start from a copy: this decoder reads on meanwhile.
    const Decoder base = decoder.at(first);
    const bool into_arenas = decoder.arena() != nullptr;
    const std::size_t threads = std::min(how.threads, starts.size());
    std::deque<Arena> arenas;
    for (std::size_t i = 0; i < threads; ++i) {
        arenas.emplace_back(detail::kReaderChunkBytes);
    }
    // Whatever was taken lives as long as what this decoder reads into, however this ends.
    struct Adoption {
        Decoder& decoder;
        std::deque<Arena>& arenas;
        ~Adoption() {
            if (Arena* const arena = decoder.arena()) {
                for (Arena& read : arenas) {
                    arena->adopt(read);
                }
            }
        }
    } adoption{decoder, arenas};
    detail::PartReaders readers(threads, starts.size(), [&](std::size_t part, std::size_t reader) {
        detail::read_part(base, speculative[part], into_arenas ? &arenas[reader] : nullptr,
                          read_element);
    });
    const std::size_t taken_parts = readers.started() == 0 ? 0 : starts.size();

    std::uint64_t count = 0;
    // Reads alone up to `position`, or to the list's end.
    const auto read_up_to = [&](std::uint64_t position) {
        for (; count < head.argument && decoder.position() < position; ++count) {
            if (!detail::read_list_element(decoder, out, read_element, head.argument)) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t p = 0; p < taken_parts && count < head.argument; ++p) {
        auto& part = speculative[p];
        if (!read_up_to(part.start)) {
            return false;
        }
        part.done.wait(false, std::memory_order_acquire);
        // A part whose start lay inside an element gives nothing.
        const bool aligned = decoder.position() == part.start;
        for (std::size_t i = 0; aligned && !part.elements.empty() && count < head.argument;
             ++i, ++count) {
            if (out.size() == out.max_size()) {
                return detail::fail_list_too_long(decoder, head.argument, out.max_size());
            }
            out.emplace_back(std::move(part.elements.front()));
            part.elements.pop_front();
            decoder.skip(part.ends[i] - decoder.position());
        }
        part.elements.clear();
        readers.taken_before(p + 1);
    }
    readers.stop();
    return read_up_to(UINT64_MAX);
}

}  // namespace vorpa::platform::cbor
