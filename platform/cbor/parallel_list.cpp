/*
 * Decides how many threads read one list, and provides the pieces read_list_in_parallel is built
 * on: the element prefix that parts are found by, the guessed part starts, and threads that read
 * parts in index order. Each reader takes part numbers from the shared counter next_. It waits
 * while its part is ahead_ or more past taken_, then calls read_. The calling thread moves taken_
 * forward through taken_before. stop sets stopping_, releases every waiter and joins the threads.
 */
#include "platform/cbor/parallel_list.h"

#include <sched.h>
#include <string.h>

#include <thread>

namespace vorpa::platform::cbor {

ParallelReading parallel_reading() {
    constexpr std::size_t kMostThreads = 8;
    // The cores this process may run on, which a container or `taskset` may make fewer than
    // the machine's.
    cpu_set_t allowed;
    // hardware_concurrency can return 0; the clamp below makes the count at least 1.
    const std::size_t cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                  ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                  : std::thread::hardware_concurrency();
    return {std::clamp<std::size_t>(cores, 1, kMostThreads), std::size_t{1} << 20};
}

namespace detail {

std::size_t element_prefix_length(std::span<const std::uint8_t> element) {
    // A map of 1 to 23 entries whose first key is a text of 1 to 23 bytes.
    if (element.size() < 2 || element[0] < 0xa1 || element[0] > 0xb7 || element[1] < 0x61 ||
        element[1] > 0x77) {
        return 0;
    }
    // The map head is followed by the key's text head, whose low five bits give the key's length;
    // 0xa3 0x64 gives a prefix of 6 bytes.
    const std::size_t length = 2 + (element[1] & 0x1f);
    return length <= element.size() ? length : 0;
}

std::vector<std::uint64_t> speculative_starts(std::span<const std::uint8_t> elements,
                                              std::size_t prefix_length, std::size_t parts) {
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 1; i < parts; ++i) {
        // Share i begins at i × (size / parts), but always past the previous start, so starts keep
        // increasing even when a match lay in a later share.
        const std::uint64_t from =
            std::max<std::uint64_t>(elements.size() / parts * i, starts.back() + 1);
        if (from >= elements.size()) {
            break;
        }
        // A match may lie inside an element; the calling thread finds that out when the part's
        // start is not where its own reading arrives.
        const void* const found =
            memmem(elements.data() + from, elements.size() - from, elements.data(), prefix_length);
        if (found == nullptr) {
            break;
        }
        starts.push_back(static_cast<const std::uint8_t*>(found) - elements.data());
    }
    return starts;
}

PartReaders::PartReaders(std::size_t threads, std::size_t parts,
                         std::function<void(std::size_t, std::size_t)> read)
    : read_(std::move(read)), parts_(parts), ahead_(2 * threads) {
    for (std::size_t reader = 0; reader < threads; ++reader) {
        // As deep as the pipeline thread: an element recurses as far as the list's reader would.
        auto thread = JoinableThread::start("vorpa-read", kPipelineStackSize,
                                            [this, reader] { run(reader); });
        // A thread that fails to start ends the loop; threads already started keep reading.
        if (!thread) {
            break;
        }
        threads_.push_back(std::move(*thread));
    }
}

void PartReaders::run(std::size_t reader) {
    for (;;) {
        const std::size_t part = next_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_) {
            return;
        }
        // With 4 threads ahead_ is 8; while taken_ is 3, part 11 waits. The wait returns once
        // taken_ differs from taken.
        for (std::size_t taken = taken_.load(std::memory_order_acquire); part >= taken + ahead_;
             taken = taken_.load(std::memory_order_acquire)) {
            taken_.wait(taken, std::memory_order_acquire);
        }
        // This is checked after waiting, so threads released by stop return without reading.
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        read_(part, reader);
    }
}

void PartReaders::taken_before(std::size_t part) {
    taken_.store(part, std::memory_order_release);
    taken_.notify_all();
}

void PartReaders::stop() {
    stopping_.store(true, std::memory_order_release);
    // Setting taken_ to parts_ lets every waiting part pass the limit, so none stays blocked
    // before the join.
    taken_before(parts_);
    for (JoinableThread& thread : threads_) {
        thread.join();
    }
}

}  // namespace detail
}  // namespace vorpa::platform::cbor
