// The standard records and streams, the per-thread current streams, and IO.getStdin,
// IO.setStdin and their siblings.

#include "runtime/io/std_streams.h"

#include <unistd.h>

#include <atomic>

#include "runtime/core/thread_local_record.h"
#include "runtime/io/exports.h"
#include "runtime/io/io_result.h"

namespace vorpa::runtime {

namespace {

// Stays null until std_handle_records first runs, so std_output_record_if_made can answer without
// creating the records. The release store pairs with the acquire load, so a reader that sees the
// pointer also sees the finished record.
std::atomic<HandleRecord*> made_output_record{nullptr};

// The streams the program's IO.FS.Stream.ofHandle made of the standard handles; persistent.
vorpa_obj const* default_streams() {
    // A function-local static runs its initializer once, even with concurrent first callers. Each
    // stream is marked persistent, which leaves it uncounted, so incs and decs from many threads
    // never free it.
    static vorpa_obj const* const streams = [] {
        static vorpa_obj made[3];
        HandleRecord* const* records = std_handle_records();
        for (int i = 0; i < 3; ++i) {
            records[i]->retain();
            made[i] = call_export(ExportSlot::stream_of_handle, mk_handle_object(records[i]));
            vorpa_mark_persistent(made[i]);
        }
        return made;
    }();
    return streams;
}

// A thread's current streams; an empty slot stands for the default. The references held
// are released when the thread ends.
struct StdStreamSlots {
    // current_std_stream may cache the persistent default here. The destructor's vorpa_dec on that
    // default is then harmless because persistent values are not counted.
    vorpa_obj slots[3] = {nullptr, nullptr, nullptr};

    ~StdStreamSlots() {
        for (vorpa_obj stream : slots) {
            if (stream != nullptr) vorpa_dec(stream);
        }
    }
};

vorpa_obj& slot_of(StdStream which) {
    return ThreadLocalRecord<StdStreamSlots>::get().slots[static_cast<int>(which)];
}

}  // namespace

HandleRecord* const* std_handle_records() {
    static HandleRecord* const* const records = [] {
        static HandleRecord* made[3];
        // Standard output is line-buffered on a terminal and fully buffered otherwise, while
        // standard error is never buffered.
        const Buffering output_buffering = ::isatty(1) ? Buffering::line : Buffering::full;
        made[0] = HandleRecord::create(0, true, true, false, Buffering::full, StdKind::input);
        made[1] = HandleRecord::create(1, true, false, true, output_buffering, StdKind::output);
        made[2] = HandleRecord::create(2, true, false, true, Buffering::none, StdKind::error);
        made_output_record.store(made[1], std::memory_order_release);
        return made;
    }();
    return records;
}

HandleRecord* std_output_record_if_made() {
    return made_output_record.load(std::memory_order_acquire);
}

// Gives the caller a new reference. On the first read the persistent default is cached in the
// empty slot.
vorpa_obj current_std_stream(StdStream which) {
    vorpa_obj& slot = slot_of(which);
    if (slot == nullptr) slot = default_streams()[static_cast<int>(which)];
    vorpa_inc(slot);
    return slot;
}

// Takes ownership of `stream` and hands the slot's reference to the previous stream back to the
// caller. When the slot was empty, that previous stream is the uncounted default, so no inc is
// needed.
vorpa_obj swap_std_stream(StdStream which, vorpa_obj stream) {
    vorpa_obj& slot = slot_of(which);
    vorpa_obj previous = slot != nullptr ? slot : default_streams()[static_cast<int>(which)];
    slot = stream;
    return previous;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_get_stdin(void) {
    return io_result_ok(current_std_stream(StdStream::input));
}

extern "C" vorpa_obj vorpa_lean_get_stdout(void) {
    return io_result_ok(current_std_stream(StdStream::output));
}

extern "C" vorpa_obj vorpa_lean_get_stderr(void) {
    return io_result_ok(current_std_stream(StdStream::error));
}

// Returns the replaced stream, so the caller can restore it later with another set.
extern "C" vorpa_obj vorpa_lean_get_set_stdin(vorpa_obj stream) {
    return io_result_ok(swap_std_stream(StdStream::input, stream));
}

extern "C" vorpa_obj vorpa_lean_get_set_stdout(vorpa_obj stream) {
    return io_result_ok(swap_std_stream(StdStream::output, stream));
}

extern "C" vorpa_obj vorpa_lean_get_set_stderr(vorpa_obj stream) {
    return io_result_ok(swap_std_stream(StdStream::error, stream));
}
