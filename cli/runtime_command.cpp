/*
 * Finds a target's directory in the runtime cache from the runtime manifest and prints it. Fetch
 * makes sure the runtime is cached, Path only looks it up, and Verify fetches it again.
 */
#include "cli/runtime_command.h"

#include <ostream>

#include "distribution/runtime_cache.h"
#include "distribution/runtime_manifest.h"
#include "driver/paths.h"
#include "error/try.h"
#include "vorpa/build_constants.h"

namespace vorpa::cli {

error::Result<void> run_runtime_command(const RuntimeCommand& command,
                                        const distribution::HttpsClient& client,
                                        std::ostream& out) {
    // A read failure is returned as is. An empty manifest marks a development build.
    VORPA_TRY_ASSIGN(manifest, distribution::read_runtime_manifest());
    if (!manifest) {
        return std::unexpected(error::DriverError::RuntimeUnavailable{
            "this vorpa is a development build, which knows no runtime release: make a local "
            "distribution with `vorpa-dist local DIR` and pass it to `vorpa generate "
            "--runtime-dir DIR`"});
    }
    const distribution::ArtifactMap& artifacts = (manifest)->artifacts;
    // Without `--target`, the host triple vorpa was built for is used.
    const std::string target = command.target.target.value_or(std::string(kHostTriple));
    auto directory = [&] {
        switch (command.action) {
            case RuntimeCommand::Action::Fetch:
                return distribution::ensure_cached_runtime(client, artifacts, target);
            case RuntimeCommand::Action::Path:
                return distribution::cached_runtime_path(artifacts, target);
            case RuntimeCommand::Action::Verify:
                // Verify leaves the switch for the refetch. That call is also the lambda's result
                // for any other action value.
                break;
        }
        return distribution::refetch_runtime(client, artifacts, target);
    }();
    // Only a found directory is printed, as a single line.
    if (!directory) return std::unexpected(std::move(directory.error()));
    out << driver::display(*directory) << '\n';
    return {};
}

}  // namespace vorpa::cli
