// The event loop on wasm32-wasip1, which has none: no sockets, signals, timers, name lookups or
// system queries of the loop. Every primitive answers the IO error that says so (the code
// generator already refuses programs that call them for this target), and the loop is never
// alive.

#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"

using namespace vorpa::runtime;

namespace {

// Each stub builds a new user-error result with this message, so every caller gets the same text.
vorpa_obj no_event_loop() {
    return io_result_user_error(
        "wasm32-wasip1 has no event loop: no sockets, signals, timers or name lookups");
}

}  // namespace

// Arguments are borrowed, save the data of the two sends below.
#define NO_EVENT_LOOP(name, ...)                             \
    extern "C" vorpa_obj vorpa_lean_uv_##name(__VA_ARGS__) { \
        return no_event_loop();                              \
    }

// Each line defines one C entry point named vorpa_lean_uv_ followed by the given suffix. The
// parameter list is only the listed types, unnamed, and every definition returns no_event_loop().
// Borrowed arguments need no release, so nothing is done with them.
NO_EVENT_LOOP(chdir, vorpa_obj)
NO_EVENT_LOOP(cpu_info, void)
NO_EVENT_LOOP(cwd, void)
NO_EVENT_LOOP(dns_get_info, vorpa_obj, vorpa_obj, uint8_t)
NO_EVENT_LOOP(dns_get_name, vorpa_obj)
NO_EVENT_LOOP(event_loop_configure, vorpa_obj)
NO_EVENT_LOOP(exepath, void)
NO_EVENT_LOOP(get_available_memory, void)
NO_EVENT_LOOP(get_constrained_memory, void)
NO_EVENT_LOOP(get_free_memory, void)
NO_EVENT_LOOP(get_process_title, void)
NO_EVENT_LOOP(get_total_memory, void)
NO_EVENT_LOOP(getrusage, void)
NO_EVENT_LOOP(hrtime, void)
NO_EVENT_LOOP(interface_addresses, void)
NO_EVENT_LOOP(ntop_v4, vorpa_obj)
NO_EVENT_LOOP(ntop_v6, vorpa_obj)
NO_EVENT_LOOP(os_environ, void)
NO_EVENT_LOOP(os_get_group, uint64_t)
NO_EVENT_LOOP(os_get_passwd, void)
NO_EVENT_LOOP(os_getenv, vorpa_obj)
NO_EVENT_LOOP(os_gethostname, void)
NO_EVENT_LOOP(os_getpid, void)
NO_EVENT_LOOP(os_getppid, void)
NO_EVENT_LOOP(os_getpriority, uint64_t)
NO_EVENT_LOOP(os_homedir, void)
NO_EVENT_LOOP(os_setenv, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(os_setpriority, uint64_t, uint64_t)
NO_EVENT_LOOP(os_tmpdir, void)
NO_EVENT_LOOP(os_uname, void)
NO_EVENT_LOOP(os_unsetenv, vorpa_obj)
NO_EVENT_LOOP(pton_v4, vorpa_obj)
NO_EVENT_LOOP(pton_v6, vorpa_obj)
NO_EVENT_LOOP(random, uint64_t)
NO_EVENT_LOOP(set_process_title, vorpa_obj)
NO_EVENT_LOOP(signal_cancel, vorpa_obj)
NO_EVENT_LOOP(signal_mk, uint32_t, uint8_t)
NO_EVENT_LOOP(signal_next, vorpa_obj)
NO_EVENT_LOOP(signal_stop, vorpa_obj)
NO_EVENT_LOOP(tcp_accept, vorpa_obj)
NO_EVENT_LOOP(tcp_bind, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(tcp_cancel_accept, vorpa_obj)
NO_EVENT_LOOP(tcp_cancel_recv, vorpa_obj)
NO_EVENT_LOOP(tcp_connect, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(tcp_getpeername, vorpa_obj)
NO_EVENT_LOOP(tcp_getsockname, vorpa_obj)
NO_EVENT_LOOP(tcp_keepalive, vorpa_obj, uint8_t, uint32_t)
NO_EVENT_LOOP(tcp_listen, vorpa_obj, uint32_t)
NO_EVENT_LOOP(tcp_new, void)
NO_EVENT_LOOP(tcp_nodelay, vorpa_obj)
NO_EVENT_LOOP(tcp_recv, vorpa_obj, uint64_t)
NO_EVENT_LOOP(tcp_shutdown, vorpa_obj)
NO_EVENT_LOOP(tcp_try_accept, vorpa_obj)
NO_EVENT_LOOP(tcp_wait_readable, vorpa_obj)
NO_EVENT_LOOP(timer_cancel, vorpa_obj)
NO_EVENT_LOOP(timer_mk, uint64_t, uint8_t)
NO_EVENT_LOOP(timer_next, vorpa_obj)
NO_EVENT_LOOP(timer_reset, vorpa_obj)
NO_EVENT_LOOP(timer_stop, vorpa_obj)
NO_EVENT_LOOP(udp_bind, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(udp_cancel_recv, vorpa_obj)
NO_EVENT_LOOP(udp_connect, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(udp_getpeername, vorpa_obj)
NO_EVENT_LOOP(udp_getsockname, vorpa_obj)
NO_EVENT_LOOP(udp_new, void)
NO_EVENT_LOOP(udp_recv, vorpa_obj, uint64_t)
NO_EVENT_LOOP(udp_set_broadcast, vorpa_obj, uint8_t)
NO_EVENT_LOOP(udp_set_membership, vorpa_obj, vorpa_obj, vorpa_obj, uint8_t)
NO_EVENT_LOOP(udp_set_multicast_interface, vorpa_obj, vorpa_obj)
NO_EVENT_LOOP(udp_set_multicast_loop, vorpa_obj, uint8_t)
NO_EVENT_LOOP(udp_set_multicast_ttl, vorpa_obj, uint32_t)
NO_EVENT_LOOP(udp_set_ttl, vorpa_obj, uint32_t)
NO_EVENT_LOOP(udp_wait_readable, vorpa_obj)
NO_EVENT_LOOP(uptime, void)

extern "C" vorpa_obj vorpa_lean_uv_tcp_send(vorpa_obj, vorpa_obj data) {
    // The data of a send is owned by the callee even here, so it is released before answering the
    // error. The other arguments stay borrowed.
    vorpa_dec(data);
    return no_event_loop();
}

extern "C" vorpa_obj vorpa_lean_uv_udp_send(vorpa_obj, vorpa_obj data, vorpa_obj) {
    vorpa_dec(data);
    return no_event_loop();
}

// Always 0, so whatever checks whether the loop is alive finds it never is.
extern "C" uint8_t vorpa_lean_uv_event_loop_alive(void) {
    return 0;
}
