// Objects freed on threads other than the ones that made them: producers build objects of
// several sizes and hand them over in batches to consumers, which drop them while making and
// dropping objects of their own. Producers end while their objects are still alive, so their
// pages are handed over. Once every thread has ended, no page taken for them may remain.
// Built with the small-block allocator (also under ThreadSanitizer) and with plain malloc
// (under valgrind). Usage: cross_thread_free [objects]

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/core/small_allocator.h"
#include "vorpa.h"

namespace {

constexpr int kProducers = 2;
constexpr int kConsumers = 2;
constexpr size_t kBatch = 1000;

struct Handover {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<vorpa_obj>> batches;
    int producers_left = kProducers;
};

// A constructor with 0 to 7 fields (blocks of 16 to 72 bytes), or with scalar bytes up to
// about 1 KiB, so that many size classes take part.
vorpa_obj make_object(size_t i) {
    if (i % 16 == 15) return vorpa_alloc_ctor(0, 0, 64 * (i % 17));
    const uint32_t fields = static_cast<uint32_t>(i % 8);
    vorpa_obj o = vorpa_alloc_ctor(1, fields, 0);
    for (uint32_t f = 0; f < fields; ++f)
        vorpa_ctor_set(o, f, vorpa_box(i + f));
    return o;
}

void produce(Handover& handover, size_t objects) {
    std::vector<vorpa_obj> batch;
    for (size_t i = 0; i < objects; ++i) {
        batch.push_back(make_object(i));
        if (batch.size() == kBatch || i + 1 == objects) {
            std::lock_guard<std::mutex> guard(handover.lock);
            handover.batches.push_back(std::move(batch));
            batch.clear();
            handover.ready.notify_one();
        }
    }
    std::lock_guard<std::mutex> guard(handover.lock);
    --handover.producers_left;
    handover.ready.notify_all();
}

void consume(Handover& handover, size_t& freed) {
    for (;;) {
        std::vector<vorpa_obj> batch;
        {
            std::unique_lock<std::mutex> guard(handover.lock);
            handover.ready.wait(
                guard, [&] { return !handover.batches.empty() || handover.producers_left == 0; });
            if (handover.batches.empty()) return;
            batch = std::move(handover.batches.front());
            handover.batches.pop_front();
        }
        for (vorpa_obj o : batch) {
            // A local object between the remote frees keeps the consumer's own pages busy.
            vorpa_obj own = make_object(freed);
            vorpa_dec(o);
            vorpa_dec(own);
            ++freed;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t objects = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const size_t pages_before = vorpa::runtime::small_allocator::live_page_count();
    Handover handover;
    std::vector<size_t> freed(kConsumers, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back(consume, std::ref(handover), std::ref(freed[c]));
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back(produce, std::ref(handover), objects / kProducers);
    for (std::thread& thread : threads)
        thread.join();
    size_t total = 0;
    for (size_t n : freed)
        total += n;
    const size_t pages_after = vorpa::runtime::small_allocator::live_page_count();
    if (total != objects / kProducers * kProducers || pages_after != pages_before) {
        std::fprintf(stderr, "freed %zu objects; pages before %zu, after %zu\n", total,
                     pages_before, pages_after);
        return 1;
    }
    std::printf("freed %zu objects on other threads\n", total);
    return 0;
}
