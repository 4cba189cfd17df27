#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codegen/core/assurance/report_filters.h"

namespace vorpa::cli {

// Options declared on the root command and accepted at every level.
struct Options {
    std::optional<std::filesystem::path> config;
    std::optional<std::filesystem::path> project;
    std::vector<std::string> roots;
    std::vector<std::string> exports;
    std::vector<std::string> export_modules;
    std::vector<std::string> assurance_modules;
    std::optional<std::string> name;

    bool operator==(const Options&) const = default;
};

struct GenerateArgs {
    std::optional<std::filesystem::path> runtime_dir;
    std::optional<std::filesystem::path> wasi_sdk;
    bool verify = false;
    bool link = false;

    bool operator==(const GenerateArgs&) const = default;
};

enum class ReportFormat { Human, Json };

using codegen::assurance::TrustIssue;

struct TrustIssueEntry {
    TrustIssue issue;
    std::string_view word;
    std::string_view help;
};

// The trust issues in their fixed order, with the command-line word and help of each.
extern const std::array<TrustIssueEntry, 8> kTrustIssues;

struct AssuranceArgs {
    std::optional<std::string> declaration;
    ReportFormat format = ReportFormat::Human;
    std::vector<std::string> claim_kinds;
    std::vector<std::string> facilities;
    std::vector<std::string> assumptions;
    std::vector<TrustIssue> trust_issues;
    bool policy = false;
    std::vector<std::filesystem::path> compose;

    bool operator==(const AssuranceArgs&) const = default;
};

struct TargetArg {
    std::optional<std::string> target;

    bool operator==(const TargetArg&) const = default;
};

struct RuntimeCommand {
    enum class Action { Fetch, Path, Verify };
    Action action;
    TargetArg target;

    bool operator==(const RuntimeCommand&) const = default;
};

struct SelfCommand {
    enum class Action { Update };
    Action action = Action::Update;

    bool operator==(const SelfCommand&) const = default;
};

// What a Cargo build script asks of `vorpa build-script` (through the crate vorpa-build): the
// directory below which the generated crate lands, and the Builder's settings over the
// configuration's.
struct BuildScriptArgs {
    std::filesystem::path out_dir;
    std::optional<std::uint64_t> worker_timeout;    // seconds
    std::optional<std::uint64_t> worker_cpu_limit;  // seconds
    std::map<std::string, std::string> rust_externs;

    bool operator==(const BuildScriptArgs&) const = default;
};

// One alternative per subcommand word, in the order the help lists them.
namespace command {
struct Generate {
    GenerateArgs args;
    bool operator==(const Generate&) const = default;
};
struct Check {
    bool operator==(const Check&) const = default;
};
struct Inspect {
    std::string declaration;
    bool operator==(const Inspect&) const = default;
};
struct Assurance {
    AssuranceArgs args;
    bool operator==(const Assurance&) const = default;
};
struct Ir {
    std::string declaration;
    bool operator==(const Ir&) const = default;
};
struct Rust {
    std::string declaration;
    bool operator==(const Rust&) const = default;
};
struct Externs {
    bool operator==(const Externs&) const = default;
};
struct Mappings {
    bool operator==(const Mappings&) const = default;
};
struct Prepare {
    bool operator==(const Prepare&) const = default;
};
struct Setup {
    bool operator==(const Setup&) const = default;
};
struct BuildScript {
    BuildScriptArgs args;
    bool operator==(const BuildScript&) const = default;
};
struct Runtime {
    RuntimeCommand command;
    bool operator==(const Runtime&) const = default;
};
struct Itself {
    SelfCommand command;
    bool operator==(const Itself&) const = default;
};
}  // namespace command

using Command =
    std::variant<command::Generate, command::Check, command::Inspect, command::Assurance,
                 command::Ir, command::Rust, command::Externs, command::Mappings, command::Prepare,
                 command::Setup, command::BuildScript, command::Runtime, command::Itself>;

// The subcommand word of a command, as the user types it.
std::string_view command_word(const Command& command);

struct Cli {
    Options options;
    Command command;

    bool operator==(const Cli&) const = default;
};

// A parse either yields the command record or has already been answered by the parser
// (help, version, usage error), leaving only the exit status.
using ParseOutcome = std::variant<Cli, int>;

inline constexpr std::string_view kAboutText =
    "Generate C, Go, Python, Swift, TypeScript and Rust from Lean programs";

// What this build does and does not do yet, under the root help.
inline constexpr std::string_view kStatusText =
    "Status: this build writes C outputs and runs generator plugins. Go, Python, Swift, "
    "TypeScript and Rust outputs and the commands check, rust, externs and mappings are not "
    "available yet, and the Lean worker that vorpa carries has never been compiled with a real "
    "Lean toolchain.";

// Parses the arguments left after the output-option pre-pass (the program path first).
// Help and version go to `out` with status 0; usage errors go to `err` with status 2.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// The usage error of the command `word` (`assurance`) as the parser shows its own: for a
// combination of arguments that only the command can tell is of no use.
std::string usage_error_of(std::string_view word, std::string_view message);

}  // namespace vorpa::cli
