#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/https_client.h"
#include "tests/helpers/run_program.h"

namespace vorpa::test {

// A tar archive (gzip-compressed unless `plain`) made by Python's tarfile from a JSON list of
// entries; see make_tar.py.
inline std::string make_tar(const std::string& entries_json, bool plain = false) {
    std::vector<std::string> args{VORPA_DISTRIBUTION_TESTS "/make_tar.py", entries_json};
    if (plain) args.emplace_back("--plain");
    ProgramRun made = run_program("python3", args);
    if (made.status != 0) throw std::runtime_error("make_tar.py failed: " + made.err);
    return made.out;
}

// Every path below `directory`, links neither followed nor resolved, relative to it.
inline std::vector<std::string> tree(const std::filesystem::path& directory) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        paths.push_back(entry.path().lexically_relative(directory).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Answers GET requests from a table of bodies (or error texts) and counts them.
class FakeHttpsClient : public distribution::HttpsClient {
  public:
    std::map<std::string, std::expected<std::string, std::string>, std::less<>> responses;
    mutable std::vector<std::string> requests;

    std::expected<std::string, std::string> get(std::string_view url) const override {
        requests.emplace_back(url);
        const auto found = responses.find(url);
        if (found == responses.end()) return std::unexpected(std::string("no such test URL"));
        return found->second;
    }
    std::expected<std::string, distribution::HttpsFailure> get_fresh(
        std::string_view url) const override {
        auto body = get(url);
        if (!body) return std::unexpected(distribution::HttpsFailure{std::move(body.error())});
        return *std::move(body);
    }
};

}  // namespace vorpa::test
