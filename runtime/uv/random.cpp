// Random bytes from the OS (getrandom), drawn on a thread of their own and delivered through
// the event loop.

#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/thread.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "runtime/uv/socket_support.h"

namespace vorpa::runtime::uv {
namespace {

constexpr uint64_t kMaxRandomBytes = 0x7FFFFFFF;

// Built on the calling thread and owned by fill_random, which frees it after posting a copy of it;
// the copy lives on in the completion on the loop thread.
struct RandomRequest {
    vorpa_obj promise;  // the request's reference
    vorpa_obj bytes;    // capacity n, size 0 until delivered
    size_t count;
};

class RandomBytesCompletion final : public Completion {
  public:
    explicit RandomBytesCompletion(RandomRequest request) : request_(request) {}
    // Runs on the loop thread once fill_random has filled all count bytes, so the size is set only
    // when the data is complete.
    void complete() override {
        set_byte_array_size(request_.bytes, request_.count);
        resolve_outcome(request_.promise, outcome_ok(request_.bytes));
        // Drops the extra reference taken by vorpa_inc in vorpa_lean_uv_random; release_hold
        // balances the hold taken there.
        vorpa_dec(request_.promise);
        event_loop().release_hold();
    }

  private:
    RandomRequest request_;
};

void fill_random(void* context) {
    std::unique_ptr<RandomRequest> request(static_cast<RandomRequest*>(context));
    uint8_t* data = scalar_array_data(request->bytes);
    size_t filled = 0;
    // getrandom may return fewer bytes than asked, so it is called again for the rest; an
    // interrupted call is retried, and any other failure panics.
    while (filled < request->count) {
        const ssize_t got = getrandom(data + filled, request->count - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (errno != EINTR) {
            lean_internal_panic("the system's random source failed");
        }
    }
    event_loop().post(std::make_unique<RandomBytesCompletion>(*request));
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_random(uint64_t count) {
    // Checked before any allocation, so an oversized request costs no buffer, promise or thread.
    if (count > kMaxRandomBytes) return io_error_result(kE2big);
    Reactor& reactor = event_loop();
    // The fresh shared promise's one reference goes to the caller; vorpa_inc adds the request's
    // own.
    vorpa_obj promise = new_shared_promise();
    vorpa_inc(promise);
    auto* request =
        new RandomRequest{promise, new_receive_buffer(count), static_cast<size_t>(count)};
    {
        // Taken before the thread starts, so alive() counts this request until complete() releases
        // it.
        EventLoopGuard guard(reactor.lock());
        reactor.hold();
    }
    const int error = start_detached_thread(ThreadStart{"lean-random", 0, fill_random, request});
    if (error != 0) {
        const std::string text =
            std::string("cannot start a random bytes thread: ") + thread_error_text(error);
        lean_internal_panic(text.c_str());
    }
    return io_result_ok(promise);
}
