# The runtime's sources, relative to runtime/, for the native build (runtime/CMakeLists.txt)
# and the build for wasm32-wasip1 (cmake/wasm_runtime/). vorpa_runtime_sources are every
# target's, one list per folder from the bottom layer up (runtime/README.md);
# vorpa_runtime_native_sources and vorpa_runtime_wasi_sources are each target's own forms of
# what differs: threads, processes, the event loop, time zones, big numbers and the
# file-system calls WASI lacks. The wasi/ folder of a layer holds that layer's forms for
# wasm32-wasip1, core/wasi/include the C++ library's thread headers for it.
set(vorpa_runtime_sources)
# The object model: layouts, allocation, reference counts, closures, per-thread state.
list(APPEND vorpa_runtime_sources
    core/abi.cpp
    core/alloc.cpp
    core/apply.cpp
    core/constructors.cpp
    core/foreign.cpp
    core/large_blocks.cpp
    core/marking.cpp
    core/panic.cpp
    core/refcount.cpp
    core/small_allocator.cpp
)
# Numbers, strings, arrays and byte arrays, and the out-of-line copies of vorpa.h's fast
# paths.
list(APPEND vorpa_runtime_sources
    values/array.cpp
    values/bignum.cpp
    values/container_fast_paths.cpp
    values/fixed_width_primitives.cpp
    values/float_primitives.cpp
    values/float_text.cpp
    values/hash.cpp
    values/int_primitives.cpp
    values/math_functions.cpp
    values/nat_int.cpp
    values/nat_primitives.cpp
    values/number_fast_paths.cpp
    values/scalar_array.cpp
    values/sharecommon.cpp
    values/string.cpp
    values/utf8.cpp
    values/utf8_validate.cpp
)
# IO results and errors, Lean panics, program start, file handles, the process's state, the
# file system, time and the platform.
list(APPEND vorpa_runtime_sources
    io/clock.cpp
    io/error_numbers.cpp
    io/exports.cpp
    io/file_handle.cpp
    io/file_system.cpp
    io/handle_primitives.cpp
    io/heartbeats.cpp
    io/init.cpp
    io/io_result.cpp
    io/lean_panic.cpp
    io/object_primitives.cpp
    io/platform_info.cpp
    io/platform_services.cpp
    io/process_state.cpp
    io/random_bytes.cpp
    io/st_ref.cpp
    io/std_streams.cpp
    io/time_values.cpp
)
# Promises, thunks, task combinators, Lean locks and the task records both task managers keep.
list(APPEND vorpa_runtime_sources
    tasks/lean_locks.cpp
    tasks/promise.cpp
    tasks/task_combinators.cpp
    tasks/task_records.cpp
    tasks/thunk.cpp
)
# The wire code of this side: host entries, boundary calls, host values and the C value API.
list(APPEND vorpa_runtime_sources
    wire/async_program.cpp
    wire/boundary_call.cpp
    wire/boundary_checks.cpp
    wire/boundary_support.cpp
    wire/buffer_blocks.cpp
    wire/c_async_api.cpp
    wire/c_error_api.cpp
    wire/c_host_functions.cpp
    wire/c_invoke.cpp
    wire/c_type_api.cpp
    wire/c_value_api.cpp
    wire/declaration_instances.cpp
    wire/encoding.cpp
    wire/handle_table.cpp
    wire/host_call.cpp
    wire/host_entry.cpp
    wire/host_function.cpp
    wire/host_value.cpp
    wire/passed_lean_types.cpp
    wire/runtime_exports.cpp
    wire/runtime_side.cpp
    wire/types_load.cpp
    wire/value_codec.cpp
    wire/value_text.cpp
)

# Native targets: GMP, threads, processes, ICU's time zones and the event loop.
set(vorpa_runtime_native_sources
    core/fork_locks.cpp
    core/stack_overflow.cpp
    core/thread_end.cpp
    values/bigint_gmp.cpp
    io/file_system_os.cpp
    io/process.cpp
    io/time_zone.cpp
    tasks/task_manager.cpp
    tasks/thread.cpp
    uv/address.cpp
    uv/interfaces.cpp
    uv/lookup.cpp
    uv/loop.cpp
    uv/outcome.cpp
    uv/random.cpp
    uv/reactor.cpp
    uv/signal.cpp
    uv/socket_support.cpp
    uv/sys_socket.cpp
    uv/system.cpp
    uv/tcp.cpp
    uv/timer.cpp
    uv/udp.cpp
)

# wasm32-wasip1: one thread, no processes, no event loop, UTC only, big numbers in plain C++,
# and the exports a JavaScript host needs.
set(vorpa_runtime_wasi_sources
    core/wasi/fork_locks.cpp
    core/wasi/stack_overflow.cpp
    core/wasi/thread_end.cpp
    values/bigint_portable.cpp
    io/wasi/file_system_os.cpp
    io/wasi/process.cpp
    io/wasi/time_zone.cpp
    tasks/wasi/task_manager.cpp
    tasks/wasi/thread.cpp
    uv/wasi/event_loop.cpp
    wire/wasi/wasm_exports.cpp
)

# Type expressions, result descriptions, host signatures and type tables, which the tool
# links too (wire/CMakeLists.txt).
set(vorpa_wire_shared_sources
    wire/codec_support.cpp
    wire/handle_places.cpp
    wire/host_signature.cpp
    wire/reader.cpp
    wire/returns.cpp
    wire/type.cpp
    wire/type_table.cpp
    wire/validate.cpp
    wire/writer.cpp
)
