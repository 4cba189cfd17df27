// The system queries against libuv's, with a tolerance for values that move; the
// environment both ways; random bytes; interface addresses.

#include <uv.h>

#include <cstdlib>

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

// Adds no members; it only groups these tests under the EventLoopTest fixture.
class SystemQueries : public EventLoopTest {};

// Unwraps an ok result with ok_value_consumed, copies its string bytes into a std::string and then
// releases the unwrapped value, so the test keeps only the copy.
std::string text_result(vorpa_obj result) {
    vorpa_obj value = ok_value_consumed(result);
    std::string text = copy_string_bytes(value);
    vorpa_dec(value);
    return text;
}

// The same pattern for numeric results: the uint64 is unboxed before the value is released.
uint64_t u64_result(vorpa_obj result) {
    vorpa_obj value = ok_value_consumed(result);
    const uint64_t n = vorpa_unbox_uint64(value);
    vorpa_dec(value);
    return n;
}

// One 4096-byte buffer serves every libuv query. size is reset before each call because libuv
// writes the answer's length back into it, and a short earlier answer would otherwise cap the next
// call.
TEST_F(SystemQueries, TextsAgreeWithLibuv) {
    char buffer[4096];
    size_t size = sizeof(buffer);
    ASSERT_EQ(uv_cwd(buffer, &size), 0);
    EXPECT_EQ(text_result(vorpa_lean_uv_cwd()), buffer);
    size = sizeof(buffer);
    ASSERT_EQ(uv_os_homedir(buffer, &size), 0);
    EXPECT_EQ(text_result(vorpa_lean_uv_os_homedir()), buffer);
    size = sizeof(buffer);
    ASSERT_EQ(uv_os_tmpdir(buffer, &size), 0);
    EXPECT_EQ(text_result(vorpa_lean_uv_os_tmpdir()), buffer);
    size = sizeof(buffer);
    ASSERT_EQ(uv_os_gethostname(buffer, &size), 0);
    EXPECT_EQ(text_result(vorpa_lean_uv_os_gethostname()), buffer);
    size = sizeof(buffer);
    ASSERT_EQ(uv_exepath(buffer, &size), 0);
    EXPECT_EQ(text_result(vorpa_lean_uv_exepath()), buffer);

    // The uname record's first four fields are compared in order against sysname, release, version
    // and machine.
    uv_utsname_t names;
    ASSERT_EQ(uv_os_uname(&names), 0);
    vorpa_obj uname = ok_value_consumed(vorpa_lean_uv_os_uname());
    const char* expected[] = {names.sysname, names.release, names.version, names.machine};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(uname, i)), expected[i]);
    vorpa_dec(uname);

    // uv_os_get_passwd allocates the strings inside user, so uv_os_free_passwd waits until every
    // comparison that reads them, shell and homedir included, is done.
    uv_passwd_t user;
    ASSERT_EQ(uv_os_get_passwd(&user), 0);
    vorpa_obj passwd = ok_value_consumed(vorpa_lean_uv_os_get_passwd());
    EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(passwd, 0)), user.username);
    // Fields 1 to 4 are records of their own whose field 0 holds the value: uid and gid are
    // unboxed from there, and shell and homedir are copied as strings.
    EXPECT_EQ(vorpa_unbox_uint64(vorpa_ctor_get(vorpa_ctor_get(passwd, 1), 0)),
              static_cast<uint64_t>(user.uid));
    EXPECT_EQ(vorpa_unbox_uint64(vorpa_ctor_get(vorpa_ctor_get(passwd, 2), 0)),
              static_cast<uint64_t>(user.gid));
    EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(vorpa_ctor_get(passwd, 3), 0)), user.shell);
    EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(vorpa_ctor_get(passwd, 4), 0)), user.homedir);
    // The group is looked up by the caller's own gid, so it must exist. Tag 1 marks a present
    // answer, and its gid is read as a raw uint64 stored after two object fields of the inner
    // record.
    vorpa_obj group =
        ok_value_consumed(vorpa_lean_uv_os_get_group(static_cast<uint64_t>(user.gid)));
    ASSERT_EQ(vorpa_obj_tag(group), 1u);
    EXPECT_EQ(vorpa_ctor_get_uint64(vorpa_ctor_get(group, 0), 2 * sizeof(vorpa_obj)),
              static_cast<uint64_t>(user.gid));
    EXPECT_FALSE(copy_string_bytes(vorpa_ctor_get(vorpa_ctor_get(group, 0), 0)).empty());
    uv_os_free_passwd(&user);
    vorpa_dec(group);
    vorpa_dec(passwd);
    // A gid of 4000000000 is expected to name no group, and the answer is then a scalar rather
    // than a record.
    vorpa_obj missing = ok_value_consumed(vorpa_lean_uv_os_get_group(4000000000u));
    EXPECT_TRUE(vorpa_is_scalar(missing)) << "no such group";
}

// pid, ppid and total memory must match exactly. Free memory may drift by up to 256 MiB and uptime
// by 2 seconds between the two reads, because both change while the test runs.
TEST_F(SystemQueries, NumbersAgreeWithLibuvWithinTolerance) {
    EXPECT_EQ(u64_result(vorpa_lean_uv_os_getpid()), static_cast<uint64_t>(uv_os_getpid()));
    EXPECT_EQ(u64_result(vorpa_lean_uv_os_getppid()), static_cast<uint64_t>(uv_os_getppid()));
    EXPECT_EQ(u64_result(vorpa_lean_uv_get_total_memory()), uv_get_total_memory());
    const double free_ours = static_cast<double>(u64_result(vorpa_lean_uv_get_free_memory()));
    EXPECT_NEAR(free_ours, static_cast<double>(uv_get_free_memory()), 256.0 * 1024 * 1024);
    EXPECT_LE(u64_result(vorpa_lean_uv_get_available_memory()), uv_get_total_memory());
    double uptime = 0;
    ASSERT_EQ(uv_uptime(&uptime), 0);
    EXPECT_NEAR(static_cast<double>(u64_result(vorpa_lean_uv_uptime())), uptime, 2.0);
    // hrtime is bracketed: our value must lie between a libuv reading taken just before it and one
    // taken just after.
    const uint64_t before = uv_hrtime();
    const uint64_t ours = u64_result(vorpa_lean_uv_hrtime());
    EXPECT_GE(ours, before);
    EXPECT_LE(ours, uv_hrtime());
    int priority = 0;
    ASSERT_EQ(uv_os_getpriority(0, &priority), 0);
    // Priority comes back as a uint64, and the cast to int64 restores a negative value such as -5
    // before comparing.
    EXPECT_EQ(static_cast<int64_t>(u64_result(vorpa_lean_uv_os_getpriority(0))), priority);
    // -21 is passed as its two's-complement uint64 bit pattern, and the call must fail with the
    // error text of code -4071.
    vorpa_obj r = vorpa_lean_uv_os_setpriority(0, static_cast<uint64_t>(int64_t{-21}));
    EXPECT_EQ(error_message(r), text_of(-4071));
    vorpa_dec(r);

    // Our rusage is read after libuv's, so max RSS and minor faults, which only grow, must be at
    // least libuv's. They sit at byte offsets 16 and 48 of the record.
    uv_rusage_t usage;
    ASSERT_EQ(uv_getrusage(&usage), 0);
    vorpa_obj rusage = ok_value_consumed(vorpa_lean_uv_getrusage());
    EXPECT_GE(vorpa_ctor_get_uint64(rusage, 2 * 8), usage.ru_maxrss);
    EXPECT_GE(vorpa_ctor_get_uint64(rusage, 6 * 8), usage.ru_minflt);
    vorpa_dec(rusage);

    // The CPU counts must match exactly. For each CPU the model must match, and the user time may
    // be at most 1000 below libuv's.
    uv_cpu_info_t* cpus = nullptr;
    int count = 0;
    ASSERT_EQ(uv_cpu_info(&cpus, &count), 0);
    vorpa_obj info = ok_value_consumed(vorpa_lean_uv_cpu_info());
    ASSERT_EQ(as<ArrayObject>(info)->size, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        vorpa_obj cpu = array_data(info)[i];
        EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(cpu, 0)), cpus[i].model);
        const uint64_t user_ms = vorpa_ctor_get_uint64(vorpa_ctor_get(cpu, 1), 0);
        EXPECT_GE(user_ms + 1000, cpus[i].cpu_times.user);
    }
    uv_free_cpu_info(cpus, count);
    vorpa_dec(info);
}

TEST_F(SystemQueries, EnvironmentBothWays) {
    // The value holds '=' and a space, so the check shows both pass through setenv unaltered and
    // come back through getenv and environ.
    vorpa_obj name = text("VORPA_UV_TEST"), value = text("a=b c");
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_os_setenv(name, value)));
    EXPECT_STREQ(std::getenv("VORPA_UV_TEST"), "a=b c");
    vorpa_obj got = ok_value_consumed(vorpa_lean_uv_os_getenv(name));
    ASSERT_EQ(vorpa_obj_tag(got), 1u);
    EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(got, 0)), "a=b c");
    // environ answers an array of name/value pairs. The loop only checks that the pair set above
    // appears somewhere, in any position.
    vorpa_obj all = ok_value_consumed(vorpa_lean_uv_os_environ());
    bool listed = false;
    for (size_t i = 0; i < as<ArrayObject>(all)->size; ++i) {
        vorpa_obj pair = array_data(all)[i];
        listed |= copy_string_bytes(vorpa_ctor_get(pair, 0)) == "VORPA_UV_TEST" &&
                  copy_string_bytes(vorpa_ctor_get(pair, 1)) == "a=b c";
    }
    EXPECT_TRUE(listed);
    // After unsetenv, getenv answers a scalar instead of a tag-1 record.
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_os_unsetenv(name)));
    vorpa_obj gone = ok_value_consumed(vorpa_lean_uv_os_getenv(name));
    EXPECT_TRUE(vorpa_is_scalar(gone));
    // A 3-byte name with an embedded NUL must fail with the error text of -4071.
    vorpa_obj with_nul = mk_string_object(reinterpret_cast<const uint8_t*>("A\0B"), 3);
    vorpa_obj r = vorpa_lean_uv_os_setenv(with_nul, value);
    EXPECT_EQ(error_message(r), text_of(-4071)) << "a NUL byte cannot reach setenv";
    vorpa_dec(r);
    vorpa_dec(with_nul);
    vorpa_dec(all);
    vorpa_dec(got);
    vorpa_dec(name);
    vorpa_dec(value);
}

// The title is set and then read back; only the round trip is checked.
TEST_F(SystemQueries, ProcessTitle) {
    vorpa_obj title = text("vorpa-uv-title");
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_set_process_title(title)));
    EXPECT_EQ(text_result(vorpa_lean_uv_get_process_title()), "vorpa-uv-title");
    vorpa_dec(title);
}

TEST_F(SystemQueries, RandomBytes) {
    // Counts of 0, 1 and 4096 each resolve ok with exactly that many bytes, so even an empty
    // request completes through its promise.
    for (const uint64_t count : {0u, 1u, 4096u}) {
        vorpa_obj outcome = await_outcome(promise_of(vorpa_lean_uv_random(count)));
        ASSERT_TRUE(outcome_is_ok(outcome));
        EXPECT_EQ(bytes_of(vorpa_ctor_get(outcome, 0)).size(), count);
        vorpa_dec(outcome);
    }
    // A request for 0x80000000 bytes answers an error result directly, the text of -4093, instead
    // of a promise.
    vorpa_obj r = vorpa_lean_uv_random(0x80000000u);
    EXPECT_EQ(error_message(r), text_of(-4093));
    vorpa_dec(r);
}

// Both lists are compared index by index, so the runtime must report interfaces in libuv's order.
TEST_F(SystemQueries, InterfaceAddressesAgreeWithLibuv) {
    uv_interface_address_t* theirs = nullptr;
    int count = 0;
    ASSERT_EQ(uv_interface_addresses(&theirs, &count), 0);
    vorpa_obj ours = ok_value_consumed(vorpa_lean_uv_interface_addresses());
    ASSERT_EQ(as<ArrayObject>(ours)->size, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        vorpa_obj record = array_data(ours)[i];
        EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(record, 0)), theirs[i].name);
        // The six-byte hardware address is an array of boxed bytes, compared one byte at a time.
        for (size_t b = 0; b < 6; ++b) {
            EXPECT_EQ(vorpa_unbox(array_data(vorpa_ctor_get(record, 1))[b]),
                      static_cast<uint8_t>(theirs[i].phys_addr[b]));
        }
        // is_internal is a uint8 stored after four object fields of the record.
        EXPECT_EQ(vorpa_ctor_get_uint8(record, 4 * sizeof(vorpa_obj)), theirs[i].is_internal);
        // The family is read through address4 because a sockaddr's family field sits at the same
        // place in both union members.
        const bool ipv6 = theirs[i].address.address4.sin_family == AF_INET6;
        // Fields 2 and 3 hold the address and the netmask. Tag 1 marks IPv6 and 0 marks IPv4, and
        // each is printed both by our ntop and by uv_inet_ntop so the two strings can be compared.
        for (uint32_t field : {2u, 3u}) {
            vorpa_obj ip = vorpa_ctor_get(record, field);
            EXPECT_EQ(vorpa_obj_tag(ip), ipv6 ? 1u : 0u);
            char text[64] = {};
            const void* raw =
                field == 2 ? (ipv6 ? static_cast<const void*>(&theirs[i].address.address6.sin6_addr)
                                   : &theirs[i].address.address4.sin_addr)
                           : (ipv6 ? static_cast<const void*>(&theirs[i].netmask.netmask6.sin6_addr)
                                   : &theirs[i].netmask.netmask4.sin_addr);
            uv_inet_ntop(ipv6 ? AF_INET6 : AF_INET, raw, text, sizeof(text));
            vorpa_obj shown = ipv6 ? vorpa_lean_uv_ntop_v6(vorpa_ctor_get(ip, 0))
                                   : vorpa_lean_uv_ntop_v4(vorpa_ctor_get(ip, 0));
            EXPECT_EQ(copy_string_bytes(shown), text);
            vorpa_dec(shown);
        }
    }
    uv_free_interface_addresses(theirs, count);
    vorpa_dec(ours);
}

// A 30 ms timer keeps the loop alive. Once its promise resolves and 5 ms pass, the loop must
// report 0 for alive.
TEST_F(SystemQueries, LoopIsAliveWhileATimerRuns) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(30, 0));
    vorpa_obj promise = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_EQ(vorpa_lean_uv_event_loop_alive(), 1);
    ASSERT_TRUE(wait_resolved(promise, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(vorpa_lean_uv_event_loop_alive(), 0);
    // A scalar-only options record with byte 0 set to 0 and byte 1 set to 1 is passed to
    // configure, which must succeed.
    vorpa_obj options = vorpa_alloc_ctor(0, 0, 2);
    vorpa_ctor_set_uint8(options, 0, 0);
    vorpa_ctor_set_uint8(options, 1, 1);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_event_loop_configure(options)));
    vorpa_dec(options);
    vorpa_dec(promise);
    vorpa_dec(timer);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
