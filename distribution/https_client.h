#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpa::distribution {

// Why a GET failed: the client's description, and the response status when the server
// answered with 400 or more (0 when it did not answer so).
struct HttpsFailure {
    std::string text;
    long status = 0;
};

// One HTTPS GET at a time: the whole response body, or the client's error text. A response
// status of 400 or more is an error.
class HttpsClient {
  public:
    virtual ~HttpsClient() = default;
    virtual std::expected<std::string, std::string> get(std::string_view url) const = 0;
    // A GET that asks the caches on the way ("Cache-Control: no-cache") not to answer from a
    // stored copy.
    virtual std::expected<std::string, HttpsFailure> get_fresh(std::string_view url) const = 0;
};

// The largest body a download may have; the body is held in memory whole.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{1} << 30;

// Settings that differ from libcurl's defaults. Certificates are always verified: a CA
// bundle only replaces the system's trust roots, and connect-to entries only redirect the
// connection ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"), not the name being verified.
// A download has no limit on its whole duration, so a slow but live link finishes; it ends
// when the connection (with its TLS handshake) is not made within `connect_timeout`, or when
// less than one byte per second arrives over `stall_timeout`.
struct HttpsSettings {
    std::optional<std::filesystem::path> ca_bundle;
    std::vector<std::string> connect_to;
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_timeout{60};
};

// The libcurl client, following up to ten redirects to HTTPS addresses only.
class CurlHttpsClient final : public HttpsClient {
  public:
    explicit CurlHttpsClient(HttpsSettings settings = {});
    std::expected<std::string, std::string> get(std::string_view url) const override;
    std::expected<std::string, HttpsFailure> get_fresh(std::string_view url) const override;

  private:
    std::expected<std::string, HttpsFailure> perform(std::string_view url, bool fresh) const;

    HttpsSettings settings_;
};

// The client through which the tool downloads: libcurl with the settings last given to
// `use_https_settings`, else its defaults.
const HttpsClient& tool_https_client();

// For programs that must reach a server other than the public internet's (the tests' local
// server): call before the first download.
void use_https_settings(HttpsSettings settings);

}  // namespace vorpa::distribution
