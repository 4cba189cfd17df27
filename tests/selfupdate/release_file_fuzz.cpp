// libFuzzer targets for the release registry's files (built with VORPA_FUZZ; see README), one
// per reader, chosen by VORPA_FUZZ_READER: the release manifest, the signature file with the
// trust decision over every certificate it carries, or base64 with the key and signature
// texts. Whatever base64 decodes must encode back to the same text.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "selfupdate/base64.h"
#include "selfupdate/release_manifest.h"
#include "selfupdate/release_records.h"
#include "selfupdate/signature.h"

namespace {

using namespace vorpa::selfupdate;

// Three roots, so that root signatures in the input are tried against real keys.
const std::vector<std::string> kRoots = {
    "RWQBAQEBAQEBASn7mIPC4wtF7lmmi5BCfL9zQJ2EyZ+U2VImoq+4Sj1f",
    "RWQCAgICAgICAvDJH8RrjjOalGTw/29zO8IOf4ccfGlpRhLZELJAHnmk",
    "",
};

[[maybe_unused]] void fuzz_trust(std::string_view input) {
    // The input is the signature file; the manifest is a fixed text.
    const std::string manifest = R"({"schemaVersion":"5","appId":"vorpa-cli","channels":{}})";
    const ReleaseFetcher fetch =
        [&](std::string_view url) -> vorpa::error::Result<std::optional<std::string>> {
        if (url.ends_with(".sig")) return std::string(input);
        return manifest;
    };
    (void)fetch_release_manifest(fetch, "https://r.test", TrustAnchors{kRoots, "prod"}, "release",
                                 "linux-x86_64", 1'800'000'000);
    if (auto envelope = Envelope::deserialize(input)) {
        for (const auto& entry : envelope->certificates) {
            (void)Certificate::deserialize(entry.certificate);
        }
    }
}

[[maybe_unused]] void fuzz_base64(std::string_view input) {
    if (const auto decoded = base64_decode(input)) {
        std::string encoded(4 * ((decoded->size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                           reinterpret_cast<const unsigned char*>(decoded->data()),
                                           static_cast<int>(decoded->size()));
        if (std::string_view(encoded.data(), static_cast<std::size_t>(length)) != input)
            std::abort();
    }
    (void)parse_public_key(input);
    const std::size_t half = input.size() / 2;
    (void)verify_signature(input.substr(0, half), input.substr(half), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
#if VORPA_FUZZ_READER == 0
    (void)Manifest::deserialize(input);
#elif VORPA_FUZZ_READER == 1
    fuzz_trust(input);
#else
    fuzz_base64(input);
#endif
    return 0;
}
