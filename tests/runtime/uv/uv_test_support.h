#pragma once

// What the event loop's tests share: a running task manager and exports, promises awaited
// with a time limit, the shapes of IO results and outcomes, socket address values, and
// python3 peers started on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/io/error_numbers.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/promise.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/uv/address.h"
#include "runtime/values/array.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime::uv::test {

inline vorpa_obj text(const std::string& s) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class EventLoopTest : public testing::Test {
  protected:
    void SetUp() override {
        vorpa::test::register_stub_exports();
        ensure_task_manager();
    }
};

// The value of an IO success (borrowed from `result`); a failure fails the test.
inline vorpa_obj ok_value(vorpa_obj result) {
    EXPECT_EQ(vorpa_obj_tag(result), 0u)
        << "an IO failure: " << copy_string_bytes(vorpa_ctor_get(vorpa_ctor_get(result, 0), 0));
    return vorpa_ctor_get(result, 0);
}

// The value of an IO success result (consumed), with a reference of its own.
inline vorpa_obj ok_value_consumed(vorpa_obj result) {
    vorpa_obj value = ok_value(result);
    vorpa_inc(value);
    vorpa_dec(result);
    return value;
}

// The message of an IO failure result or a failed outcome (the stub error holds it first).
inline std::string error_message(vorpa_obj result_or_outcome) {
    return copy_string_bytes(vorpa_ctor_get(vorpa_ctor_get(result_or_outcome, 0), 0));
}

inline std::string text_of(int32_t code) {
    return uv_error_text(code);
}

// Waits at most `limit` for the promise (borrowed) and answers whether it was resolved.
inline bool wait_resolved(vorpa_obj promise,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!promise_is_resolved(promise)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The outcome a resolved promise holds (borrowed): its value is `some outcome`.
inline vorpa_obj outcome_of(vorpa_obj promise) {
    vorpa_obj some = task_get(as<PromiseObject>(promise)->task);
    return vorpa_ctor_get(some, 0);
}

// The promise of an IO success result (consumed), with a reference of its own.
inline vorpa_obj promise_of(vorpa_obj result) {
    vorpa_obj promise = ok_value(result);
    vorpa_inc(promise);
    vorpa_dec(result);
    return promise;
}

// Waits for the promise (consumed) and answers its outcome with a reference of its own.
inline vorpa_obj await_outcome(vorpa_obj promise) {
    EXPECT_TRUE(wait_resolved(promise)) << "the promise was not resolved in time";
    if (!promise_is_resolved(promise)) return nullptr;
    vorpa_obj outcome = outcome_of(promise);
    vorpa_inc(outcome);
    vorpa_dec(promise);
    return outcome;
}

inline bool outcome_is_ok(vorpa_obj outcome) {
    return outcome != nullptr && vorpa_obj_tag(outcome) == 1;
}

inline vorpa_obj socket_address(const char* ip, uint16_t port) {
    Endpoint endpoint;
    if (const auto v4 = parse_ipv4(ip)) {
        std::copy(v4->begin(), v4->end(), endpoint.address.begin());
    } else {
        endpoint.ipv6 = true;
        endpoint.address = *parse_ipv6(ip);
    }
    endpoint.port = port;
    return endpoint_to_value(endpoint);
}

inline uint16_t port_of(vorpa_obj socket_address) {
    return endpoint_from_value(socket_address).port;
}

// An Array holding ByteArray chunks of the given texts.
inline vorpa_obj chunks(std::initializer_list<std::string> texts) {
    std::vector<vorpa_obj> values;
    for (const std::string& text : texts) {
        values.push_back(mk_byte_array(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    return array_from_vector(std::move(values));
}

inline std::string bytes_of(vorpa_obj byte_array) {
    return std::string(reinterpret_cast<const char*>(scalar_array_data(byte_array)),
                       as<ScalarArrayObject>(byte_array)->size);
}

// A python3 script run with its arguments; its standard output is read by line.
class PythonPeer {
  public:
    PythonPeer(const std::string& script, const std::string& arguments) {
        const std::string command = "python3 -c '" + script + "' " + arguments;
        pipe_ = popen(command.c_str(), "r");
    }
    ~PythonPeer() {
        if (pipe_ != nullptr) pclose(pipe_);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    std::string line() {
        char buffer[4096] = {};
        if (pipe_ == nullptr || std::fgets(buffer, sizeof(buffer), pipe_) == nullptr) return "";
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The exit status once the script has ended.
    int finish() {
        const int status = pclose(pipe_);
        pipe_ = nullptr;
        return status;
    }

  private:
    FILE* pipe_ = nullptr;
};

}  // namespace vorpa::runtime::uv::test
