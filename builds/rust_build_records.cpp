#include "builds/rust_build_records.h"

#include "config/configuration_json.h"
#include "platform/panic.h"

namespace vorpa::builds {

std::string configuration_text(const Builder& builder) {
    auto text = config::configuration_document(builder);
    // Settings come from TOML and from build-script setters, all UTF-8, so writing them
    // cannot fail.
    if (!text) panic("configuration serializes");
    return *std::move(text);
}

}  // namespace vorpa::builds
