// Lookups of localhost and 127.0.0.1, and the texts refused before any lookup starts.

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

class Lookups : public EventLoopTest {};

// The host and service text objects are released here once the call returns, so callers only own
// the result.
vorpa_obj get_info(const std::string& host, const std::string& service, uint8_t family) {
    vorpa_obj h = text(host), s = text(service);
    vorpa_obj result = vorpa_lean_uv_dns_get_info(h, s, family);
    vorpa_dec(h);
    vorpa_dec(s);
    return result;
}

TEST_F(Lookups, LocalhostAsIpv4GivesOnlyTheLoopback) {
    // The lookup result is a promise; the outcome is awaited before its addresses are inspected.
    vorpa_obj outcome = await_outcome(promise_of(get_info("localhost", "", 1)));
    ASSERT_TRUE(outcome_is_ok(outcome));
    vorpa_obj addresses = vorpa_ctor_get(outcome, 0);
    ASSERT_GT(as<ArrayObject>(addresses)->size, 0u);
    for (size_t i = 0; i < as<ArrayObject>(addresses)->size; ++i) {
        vorpa_obj ip = array_data(addresses)[i];
        // Every returned address must have tag 0, and its field must show as 127.0.0.1.
        ASSERT_EQ(vorpa_obj_tag(ip), 0u);
        vorpa_obj shown = vorpa_lean_uv_ntop_v4(vorpa_ctor_get(ip, 0));
        EXPECT_EQ(copy_string_bytes(shown), "127.0.0.1");
        vorpa_dec(shown);
    }
    vorpa_dec(outcome);
}

// These texts are refused straight away: the call returns a tag-1 error value carrying the message
// instead of a promise.
TEST_F(Lookups, TextsOutsideTheLookupAlphabetFailAtOnce) {
    const struct {
        std::string host;
        std::string service;
        const char* message;
    } cases[] = {
        {"a b", "", "name is not ASCII"},
        {"[::1]", "", "name is not ASCII"},
        {std::string("local\0host", 10), "", "name is not ASCII"},
        {"h\xc3\xa9", "", "name is not ASCII"},
        {"localhost", "http x", "service is not ASCII"},
    };
    for (const auto& c : cases) {
        vorpa_obj result = get_info(c.host, c.service, 0);
        ASSERT_EQ(vorpa_obj_tag(result), 1u) << c.host;
        EXPECT_EQ(error_message(result), c.message);
        vorpa_dec(result);
    }
}

// An unknown service passes the up-front check and only fails inside the awaited outcome, with the
// message text_of gives for -3010.
TEST_F(Lookups, UnknownServiceFailsInItsOutcome) {
    vorpa_obj outcome = await_outcome(promise_of(get_info("localhost", "no-such-service", 0)));
    ASSERT_FALSE(outcome_is_ok(outcome));
    EXPECT_EQ(error_message(outcome), text_of(-3010));
    vorpa_dec(outcome);
}

TEST_F(Lookups, NameOfTheLoopbackAddress) {
    vorpa_obj address = socket_address("127.0.0.1", 80);
    vorpa_obj outcome = await_outcome(promise_of(vorpa_lean_uv_dns_get_name(address)));
    ASSERT_TRUE(outcome_is_ok(outcome));
    // The outcome holds a pair of a host name, which may be any non-empty text, and the service
    // name for port 80.
    vorpa_obj pair = vorpa_ctor_get(outcome, 0);
    EXPECT_FALSE(copy_string_bytes(vorpa_ctor_get(pair, 0)).empty());
    EXPECT_EQ(copy_string_bytes(vorpa_ctor_get(pair, 1)), "http");
    vorpa_dec(outcome);
    vorpa_dec(address);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
