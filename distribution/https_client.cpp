/*
 * Wraps libcurl's easy interface as the tool's HTTPS client. Each request builds a fresh easy
 * handle, applies the stored settings and gathers the body in memory through a capped write
 * callback. It then maps libcurl's failure codes to texts. get and get_fresh share perform and
 * differ only in a no-cache header and in how much of a failure they return. tool_https_client
 * builds one client for the process from the settings that use_https_settings stored under a
 * mutex.
 */
#include "distribution/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace vorpa::distribution {
namespace {

// Ten redirects at most, each limited to HTTPS by the redirect protocol option.
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// too_large records that append_body refused data, because libcurl reports the callback's short
// return only as a write error.
struct Body {
    std::string bytes;
    bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    // The check runs before appending, so the body never grows past kMaxDownloadBytes (1 GiB),
    // whether or not the server announced a size.
    if (body->bytes.size() + length > kMaxDownloadBytes) {
        body->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    body->bytes.append(data, length);
    return length;
}

void initialise_curl() {
    static std::once_flag once;
    // call_once runs curl_global_init a single time, however many requests start, and from
    // whichever thread.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string too_large_text() {
    // The shift turns bytes into GiB: 1 << 30 gives 1.
    return fmt::format("the response is larger than {} GiB", kMaxDownloadBytes >> 30);
}

std::mutex settings_mutex;
HttpsSettings tool_settings;

}  // namespace

CurlHttpsClient::CurlHttpsClient(HttpsSettings settings) : settings_(std::move(settings)) {}

std::expected<std::string, std::string> CurlHttpsClient::get(std::string_view url) const {
    auto body = perform(url, false);
    // get keeps only the text and drops the response status.
    if (!body) return std::unexpected(std::move(body.error().text));
    return *std::move(body);
}

std::expected<std::string, HttpsFailure> CurlHttpsClient::get_fresh(std::string_view url) const {
    return perform(url, true);
}

std::expected<std::string, HttpsFailure> CurlHttpsClient::perform(std::string_view url,
                                                                  bool fresh) const {
    initialise_curl();
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(HttpsFailure{"cannot start an HTTPS client"});
    CURL* curl = handle.get();

    const std::string url_text(url);
    char error_text[CURL_ERROR_SIZE] = {};
    Body body;
    // curl_slist_append returns the head of the list, which is the same node once the list exists,
    // so ownership is released and taken back each round to avoid a double free; on a null return
    // the old list is still owned and freed.
    std::unique_ptr<curl_slist, SlistDeleter> connect_to;
    for (const std::string& entry : settings_.connect_to) {
        curl_slist* extended = curl_slist_append(connect_to.get(), entry.c_str());
        if (extended == nullptr) return std::unexpected(HttpsFailure{"out of memory"});
        connect_to.release();
        connect_to.reset(extended);
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (fresh) {
        headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
        if (!headers) return std::unexpected(HttpsFailure{"out of memory"});
    }
    // An empty string stands for no bundle, so libcurl keeps the system's trust roots.
    const std::string ca_bundle = settings_.ca_bundle ? settings_.ca_bundle->string() : "";

    curl_easy_setopt(curl, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // FAILONERROR turns a status of 400 or more into CURLE_HTTP_RETURNED_ERROR.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(settings_.connect_timeout.count()));
    // With a limit of one byte per second over LOW_SPEED_TIME, a transfer ends only when it
    // stalls, not for taking long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(settings_.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!ca_bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.c_str());
    if (connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.get());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode done = curl_easy_perform(curl);
    // too_large is checked first because a refused write also ends in a write error, which would
    // otherwise get libcurl's generic text.
    if (body.too_large || done == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(HttpsFailure{too_large_text()});
    }
    if (done == CURLE_OPERATION_TIMEDOUT) {
        // The TLS connect time stays zero when the handshake never finished, which tells a connect
        // timeout from a stall.
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &connected);
        return std::unexpected(HttpsFailure{
            connected == 0
                ? fmt::format("no connection within {} seconds", settings_.connect_timeout.count())
                : fmt::format("the server sent less than one byte per second for {} seconds",
                              settings_.stall_timeout.count())});
    }
    if (done != CURLE_OK) {
        long status = 0;
        // Only an HTTP error status is read into status; every other failure keeps 0.
        if (done == CURLE_HTTP_RETURNED_ERROR) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        }
        return std::unexpected(
            HttpsFailure{error_text[0] != '\0' ? error_text : curl_easy_strerror(done), status});
    }
    return std::move(body.bytes);
}

const HttpsClient& tool_https_client() {
    // The settings are copied once, on the first call; later calls to use_https_settings no longer
    // change this client.
    static const CurlHttpsClient client([] {
        const std::lock_guard lock(settings_mutex);
        return tool_settings;
    }());
    return client;
}

void use_https_settings(HttpsSettings settings) {
    const std::lock_guard lock(settings_mutex);
    // Takes effect only for a client that tool_https_client has not built yet.
    tool_settings = std::move(settings);
}

}  // namespace vorpa::distribution
