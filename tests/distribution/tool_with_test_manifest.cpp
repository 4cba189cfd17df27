// The tool itself, built with the test runtime manifest, for tests that fetch runtimes from
// a local HTTPS server. Certificates are still verified: VORPA_TEST_CA_BUNDLE names the
// test server's certificate as the only trust root, and VORPA_TEST_CONNECT_TO sends the
// manifest's host to the server's port ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"), and
// VORPA_TEST_CONNECT_TIMEOUT and VORPA_TEST_STALL_TIMEOUT shorten the download's time limits.
// Its release line is VORPA_TEST_RELEASE_LINE, so that tests make their root keys at test
// time; a release build's line is compiled in and no setting replaces it.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/entry.h"
#include "distribution/https_client.h"
#include "selfupdate/release_line.h"

std::string_view vorpa::selfupdate::baked_release_line_text() {
    const char* line = std::getenv("VORPA_TEST_RELEASE_LINE");
    return line != nullptr ? line : "";
}

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    vorpa::distribution::HttpsSettings settings;
    if (const char* bundle = std::getenv("VORPA_TEST_CA_BUNDLE")) settings.ca_bundle = bundle;
    if (const char* connect_to = std::getenv("VORPA_TEST_CONNECT_TO")) {
        settings.connect_to.emplace_back(connect_to);
    }
    // Short time limits, so that tests of a server that stalls take seconds.
    if (const char* seconds = std::getenv("VORPA_TEST_CONNECT_TIMEOUT")) {
        settings.connect_timeout = std::chrono::seconds(std::atoi(seconds));
    }
    if (const char* seconds = std::getenv("VORPA_TEST_STALL_TIMEOUT")) {
        settings.stall_timeout = std::chrono::seconds(std::atoi(seconds));
    }
    vorpa::distribution::use_https_settings(std::move(settings));
    return vorpa::cli::run_vorpa(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
