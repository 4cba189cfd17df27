#include "codegen/core/generator_registry.h"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "codegen/c/c_generator.h"
#include "codegen/core/generator_options.h"
#include "codegen/go/go_generator.h"
#include "codegen/python/python_generator.h"
#include "codegen/swift/swift_generator.h"

namespace vorpa::codegen {
namespace {

// A generator whose body is not part of this build: it checks its request as the finished
// one will, then reports that it is missing.
class UnavailableGenerator final : public Generator {
  public:
    // `embed_name` is the display name for a generator whose `embed` the shared reader
    // checks, with the options that `embed` excludes.
    constexpr UnavailableGenerator(std::string_view name, std::span<const std::string_view> options,
                                   std::optional<std::string_view> embed_name,
                                   std::span<const std::string_view> embed_excludes)
        : name_(name),
          options_(options),
          embed_name_(embed_name),
          embed_excludes_(embed_excludes) {}

    std::string_view name() const override { return name_; }

    std::expected<GeneratedFiles, std::vector<CodegenError>> generate(
        const GenerateRequest& request) const override {
        const auto options = check_generator_options(request, name_, options_);
        if (!options) return std::unexpected(std::vector{options.error()});
        if (embed_name_) {
            if (auto embed = embed_option(*options, *embed_name_, embed_excludes_); !embed) {
                return std::unexpected(std::vector{embed.error()});
            }
        }
        if (auto bindings = check_extern_types(request); !bindings) {
            return std::unexpected(std::vector{bindings.error()});
        }
        return std::unexpected(std::vector{internal_error(
            fmt::format("the {} generator is not available in this build yet", name_))});
    }

  private:
    std::string_view name_;
    std::span<const std::string_view> options_;
    std::optional<std::string_view> embed_name_;
    std::span<const std::string_view> embed_excludes_;
};

constexpr std::string_view kTsOptions[] = {"package", "version", "embed"};
constexpr std::string_view kTsEmbedExcludes[] = {"package", "version"};

const UnavailableGenerator kTs{"ts", kTsOptions, "TypeScript", kTsEmbedExcludes};

// In the order of lookup.
const std::array<const Generator*, 5> kRegistry = {&c::c_generator(), &go::go_generator(), &kTs,
                                                   &swift::swift_generator(),
                                                   &python::python_generator()};

}  // namespace

const Generator* find_generator(std::string_view language) {
    for (const Generator* generator : kRegistry) {
        if (generator->name() == language) return generator;
    }
    return nullptr;
}

}  // namespace vorpa::codegen
