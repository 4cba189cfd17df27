/*
 * Feeds each path and then its text into one framed digest, in the files' iteration order, and
 * returns its hex form.
 */
#include "codegen/core/program_identity.h"

#include "platform/digest.h"

namespace vorpa::codegen {

std::string program_identity(const GeneratedFiles& program_files) {
    platform::FramedDigest digest("program identity");
    for (const auto& [path, text] : program_files)
        digest.field(path).field(text);
    return digest.finish_hex();
}

}  // namespace vorpa::codegen
