// The tool itself, built with the test runtime manifest, for tests that fetch runtimes from
// a local HTTPS server. Certificates are still verified: VORPA_TEST_CA_BUNDLE names the
// test server's certificate as the only trust root, and VORPA_TEST_CONNECT_TO sends the
// manifest's host to the server's port ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT").
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/entry.h"
#include "distribution/https_client.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    vorpa::distribution::HttpsSettings settings;
    if (const char* bundle = std::getenv("VORPA_TEST_CA_BUNDLE")) settings.ca_bundle = bundle;
    if (const char* connect_to = std::getenv("VORPA_TEST_CONNECT_TO")) {
        settings.connect_to.emplace_back(connect_to);
    }
    vorpa::distribution::use_https_settings(std::move(settings));
    return vorpa::cli::run_vorpa(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
