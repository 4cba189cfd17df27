/*
 * Parses vorpa's command line with CLI11 into Options and a Command, or into an exit status.
 * declare builds the whole grammar on a CLI11 App and binds every value into one RawArguments.
 * After a successful parse, convert_options and convert_command move those values into typed
 * structures, telling a given option from an absent one by the parser's occurrence counts. When
 * parsing stops for help, the version or an error, answer, show_help and unexpected_arguments
 * choose the message and a status of 0 or 2. usage_error_of rebuilds the same grammar so that
 * commands can report their own usage errors in the same form.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

#include "platform/command_line_usage.h"
#include "platform/overloaded.h"
#include "vorpa/build_constants.h"

namespace vorpa::cli {

// The same eight words serve the help text, the --trust-issue check and the conversion back to
// TrustIssue, in the order the help lists them.
const std::array<TrustIssueEntry, 8> kTrustIssues{{
    {TrustIssue::Sorry, "sorry", "The export depends on `sorry`"},
    {TrustIssue::Axioms, "axioms", "The export depends on an axiom beyond Lean's standard three"},
    {TrustIssue::Unsafe, "unsafe", "The export runs `unsafe` code"},
    {TrustIssue::Partial, "partial", "The export runs `partial` definitions"},
    {TrustIssue::Facility, "facility", "The export needs a facility of the host"},
    {TrustIssue::NoClaim, "no-claim", "The export is the subject of no claim"},
    {TrustIssue::Incomplete, "incomplete", "A claim about the export rests on `sorry`"},
    {TrustIssue::Assumption, "assumption",
     "A claim about the export is conditional on an assumption"},
}};

// Each alternative of Command has its word here; only build-script and self differ from their type
// names.
std::string_view command_word(const Command& command) {
    return std::visit(Overloaded{
                          [](const command::Generate&) { return "generate"; },
                          [](const command::Check&) { return "check"; },
                          [](const command::Inspect&) { return "inspect"; },
                          [](const command::Assurance&) { return "assurance"; },
                          [](const command::Ir&) { return "ir"; },
                          [](const command::Rust&) { return "rust"; },
                          [](const command::Externs&) { return "externs"; },
                          [](const command::Mappings&) { return "mappings"; },
                          [](const command::Prepare&) { return "prepare"; },
                          [](const command::Setup&) { return "setup"; },
                          [](const command::BuildScript&) { return "build-script"; },
                          [](const command::Runtime&) { return "runtime"; },
                          [](const command::Itself&) { return "self"; },
                      },
                      command);
}

namespace {

// Raw values as the parser binds them; converted into `Cli` once parsing succeeded.
struct RawArguments {
    std::string config, project, name;
    std::vector<std::string> roots, exports, export_modules, assurance_modules;

    std::string runtime_dir, wasi_sdk;
    bool verify = false, link = false;

    std::string declaration;  // inspect, ir, rust: one each, but only one subcommand runs
    std::string assurance_declaration;
    // The default holds when --format is absent, and the IsMember check limits any given value to
    // human or json.
    std::string format = "human";
    std::vector<std::string> claim_kinds, facilities, assumptions, trust_issues, compose;
    bool policy = false;

    std::string out_dir;
    // These stay 0 until given; convert_command reads the option counts, not these values, to tell
    // absence.
    std::uint64_t worker_timeout = 0, worker_cpu_limit = 0;
    std::vector<std::string> rust_externs;

    // The three runtime subcommands share this field, and only one of them runs.
    std::string target;
    // Every word after help, each one naming a subcommand a level deeper than the last.
    std::vector<std::string> help_words;
};

std::optional<std::string> present(const CLI::App& app, const std::string& option,
                                   const std::string& value) {
    // Presence decides, not the value: `--name ""` gives an empty string, while no --name gives
    // nothing.
    if (app.get_option(option)->count() == 0) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> present_path(const CLI::App& app, const std::string& option,
                                                  const std::string& value) {
    if (app.get_option(option)->count() == 0) return std::nullopt;
    return std::filesystem::path(value);
}

// One indented line per trust issue follows the summary, for example "  sorry: The export depends
// on `sorry`".
std::string trust_issue_help() {
    std::string help = "Only exports with this trust issue (repeatable)";
    for (const TrustIssueEntry& entry : kTrustIssues) {
        help += "\n  ";
        help += entry.word;
        help += ": ";
        help += entry.help;
    }
    return help;
}

// The command a usage error concerns: the last subcommand given, else the root.
const CLI::App& concerned_command(const CLI::App& root) {
    // Follows the last subcommand at each level, so `vorpa runtime fetch --bogus` concerns fetch.
    const CLI::App* command = &root;
    while (!command->get_subcommands().empty())
        command = command->get_subcommands().back();
    return *command;
}

// Every usage error shows the usage of the command it concerns under its message.
std::string usage_failure(const CLI::App* root, const CLI::Error& error) {
    // Installed as the failure message, so CLI11's own error display shows this text.
    return platform::usage_error_text(concerned_command(*root), platform::usage_message(error));
}

// Declares the root command: the version flag, usage errors and the options every command takes.
void declare_root(CLI::App& app, RawArguments& raw) {
    // Answered where it stands, so that one after a subcommand word can be told apart.
    app.set_version_flag("-V,--version", std::string("vorpa ") + std::string(kVersion))
        ->trigger_on_parse();
    // Exactly one subcommand is required at the root; runtime and self each set the same
    // requirement for their own level.
    app.require_subcommand(1);
    // Subcommands inherit this: options they do not declare go to their parent, so the
    // global options are accepted at every level.
    app.fallthrough();
    app.failure_message(usage_failure);

    // --config, --project and --name are bound as plain strings, and convert_options uses the
    // parser's counts to decide whether they were given.
    app.add_option("--config", raw.config,
                   "The configuration file (default: `vorpa.toml` in the current directory)")
        ->type_name("CONFIG");
    app.add_option("--project", raw.project,
                   "The Lake project directory, instead of a configuration file")
        ->type_name("PROJECT");
    // A repeatable option takes one value per occurrence (here and in `assurance`): the
    // argument after that value is read as what it is, a positional or a subcommand word.
    app.add_option("--root", raw.roots,
                   "A root module (repeatable; default: the Lake package's default targets)")
        ->type_name("ROOTS")
        ->allow_extra_args(false);
    app.add_option("--export", raw.exports, "A declaration to export (repeatable)")
        ->type_name("EXPORTS")
        ->allow_extra_args(false);
    app.add_option("--export-module", raw.export_modules,
                   "A module whose declarations to export (repeatable)")
        ->type_name("EXPORT_MODULES")
        ->allow_extra_args(false);
    app.add_option("--assurance-module", raw.assurance_modules,
                   "A module to read assurance records from without compiling it into the "
                   "program (repeatable)")
        ->type_name("ASSURANCE_MODULES")
        ->allow_extra_args(false);
    app.add_option("--name", raw.name, "The program's name (default: the Lake package's)")
        ->type_name("NAME");
}

// Declares `generate`: where its outputs come from and its modes.
void declare_generate(CLI::App& app, RawArguments& raw) {
    // The per-language output options named in this help are not declared on the subcommand.
    CLI::App* generate = app.add_subcommand(
        "generate",
        "Generate outputs: `--<language>_out=DIR` for rust, c, go, python, swift, ts or a "
        "plugin `vorpa-gen-<language>`, with `--<language>_opt=KEY=VALUE`; without any, the "
        "outputs `vorpa.toml` configures");
    generate
        ->add_option("--runtime-dir", raw.runtime_dir,
                     "A local vorpa distribution to use instead of this release's (required by "
                     "a development build of vorpa for every language but Rust)")
        ->type_name("RUNTIME_DIR");
    generate
        ->add_option("--wasi-sdk", raw.wasi_sdk,
                     "The wasi-sdk to link the TypeScript binding's WebAssembly with (default: "
                     "`WASI_SDK_PATH`, else the pinned release, downloaded and verified)")
        ->type_name("WASI_SDK");
    CLI::Option* verify = generate->add_flag(
        "--verify", raw.verify,
        "Write nothing: check that every output directory holds exactly the sources the "
        "project generates now, and fail with VRP0110 naming each file that differs, is "
        "missing or is extra. Platform products (the TypeScript binding's `program.wasm`) are "
        "not compared: each machine links its own");
    CLI::Option* link = generate->add_flag(
        "--link", raw.link,
        "Link this machine's platform products (the TypeScript binding's `program.wasm`) into "
        "the outputs, leaving their sources as they are; fail with VRP0110, linking nothing, "
        "where the sources are not what the project generates now");
    // Giving both --verify and --link is a usage error, and the Throw policy makes a repeated flag
    // an error instead of a count.
    verify->excludes(link);
    for (CLI::Option* flag : {verify, link}) {
        flag->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
}

// Declares `check` and `inspect`.
void declare_check(CLI::App& app, RawArguments& raw) {
    app.add_subcommand("check",
                       "Build the Lean project and check that it translates, without writing "
                       "output");
    // The declaration is required, so `vorpa inspect` on its own is answered as a missing
    // argument.
    app.add_subcommand("inspect", "Show what vorpa knows about a declaration")
        ->add_option("DECLARATION", raw.declaration)
        ->required();
}

// Declares `assurance`: its report filters, policies and composed documents.
void declare_assurance(CLI::App& app, RawArguments& raw) {
    CLI::App* assurance = app.add_subcommand(
        "assurance",
        "Report what the program claims, trusts and assumes, export by export; check the "
        "policies; check that packages agree on the records they share");
    // Unlike the DECLARATION of inspect, ir and rust, this one is optional and has its own field,
    // so that its presence can be read from the assurance subcommand.
    assurance->add_option("DECLARATION", raw.assurance_declaration, "Report only this export");
    assurance->add_option("--format", raw.format, "`human` (default) or `json`")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"human", "json"}));
    assurance
        ->add_option("--claim-kind", raw.claim_kinds,
                     "Only exports with a claim of this relation (repeatable)")
        ->type_name("CLAIM_KINDS")
        ->allow_extra_args(false);
    assurance
        ->add_option("--facility", raw.facilities,
                     "Only exports needing this facility, by Lean name or identifier "
                     "(repeatable)")
        ->type_name("FACILITIES")
        ->allow_extra_args(false);
    assurance
        ->add_option("--assumption", raw.assumptions,
                     "Only exports whose claims assume this, by Lean name (repeatable)")
        ->type_name("ASSUMPTIONS")
        ->allow_extra_args(false);
    // The accepted words are taken from kTrustIssues, so the check and the help never disagree.
    std::vector<std::string> trust_words;
    for (const TrustIssueEntry& entry : kTrustIssues)
        trust_words.emplace_back(entry.word);
    assurance->add_option("--trust-issue", raw.trust_issues, trust_issue_help())
        ->type_name("TRUST_ISSUES")
        ->check(CLI::IsMember(trust_words))
        ->allow_extra_args(false);
    // Giving --policy twice is an error.
    assurance
        ->add_flag("--policy", raw.policy,
                   "Check the trust and assurance policies; violations exit with status 2")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // Bound as strings; convert_assurance turns them into paths.
    assurance
        ->add_option("--compose", raw.compose,
                     "Another package's assurance.json to check against (repeatable); records "
                     "described differently exit with status 3. Without a configuration, the "
                     "documents are only composed")
        ->type_name("COMPOSE")
        ->allow_extra_args(false);
}

// Declares the commands that print what vorpa makes of the project, and those that prepare it.
void declare_reports(CLI::App& app, RawArguments& raw) {
    // ir and rust bind the same field as inspect, and since only one subcommand runs, the values
    // never collide.
    app.add_subcommand("ir",
                       "Print the Bridge IR of a declaration and the compiler auxiliaries "
                       "derived from it")
        ->add_option("DECLARATION", raw.declaration)
        ->required();
    app.add_subcommand("rust", "Print the generated Rust of a declaration")
        ->add_option("DECLARATION", raw.declaration)
        ->required();
    app.add_subcommand("externs",
                       "List every extern the program reaches and how it is implemented");
    app.add_subcommand("mappings", "List the Lean-name to Rust-path mappings of the Rust output");
    app.add_subcommand("prepare", "Build (or verify) the Lean worker for the project's toolchain");
    app.add_subcommand("setup",
                       "Explicitly install the pinned toolchain and materialize locked Lake "
                       "dependencies");
}

// Declares `build-script`.
void declare_build_script(CLI::App& app, RawArguments& raw) {
    // The engine of the Rust crate vorpa-build, which Cargo build scripts call; not for people
    // to type, so the help does not list it.
    CLI::App* build_script = app.add_subcommand(
        "build-script",
        "Build the project's Rust output for the crate whose Cargo build script runs this, and "
        "print its Cargo instructions");
    // An empty group hides the subcommand from the help listing.
    build_script->group("");
    build_script->add_option("--out-dir", raw.out_dir, "Where the generated crate lands")
        ->type_name("DIR")
        ->required();
    // The bound value is raised from 0 to 1 in convert_command, not here.
    build_script->add_option("--worker-timeout", raw.worker_timeout, "Seconds (0 is taken as 1)")
        ->type_name("SECONDS");
    build_script
        ->add_option("--worker-cpu-limit", raw.worker_cpu_limit, "Seconds (0 is taken as 1)")
        ->type_name("SECONDS");
    build_script
        ->add_option("--rust-extern", raw.rust_externs,
                     "An extern and the Rust path of its implementation (repeatable)")
        ->type_name("NAME=PATH")
        ->check([](const std::string& entry) -> std::string {
            // Rejects a missing '=', an empty name ("=p") and an empty path ("n="). "a=b=c"
            // passes, with name "a" and path "b=c", because the split is at the first '='.
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size())
                return "expected NAME=PATH, got " + entry;
            return "";
        })
        ->allow_extra_args(false);
}

// Declares `runtime` and its subcommands.
void declare_runtime(CLI::App& app, RawArguments& raw) {
    CLI::App* runtime = app.add_subcommand("runtime", "The prebuilt vorpa runtime of this release");
    // `vorpa runtime` on its own fails this requirement, and parse_command_line answers it with
    // the runtime help.
    runtime->require_subcommand(1);
    const std::array<std::pair<const char*, const char*>, 3> runtime_words{{
        {"fetch",
         "Download the runtime archive for a target into the cache, verifying its SHA-256"},
        {"path", "Print the directory of the cached runtime for a target"},
        {"verify", "Download the runtime archive for a target again and check its SHA-256"},
    }};
    // fetch, path and verify each get their own --target option, all bound to the one shared
    // field.
    for (const auto& [word, about] : runtime_words) {
        runtime->add_subcommand(word, about)
            ->add_option("--target", raw.target, "The target triple (default: this machine's)")
            ->type_name("TARGET");
    }
}

// Declares `self update`.
void declare_self(CLI::App& app) {
    CLI::App* itself = app.add_subcommand("self", "This vorpa itself");
    // As with runtime, `vorpa self` on its own fails this requirement and is answered with its
    // help.
    itself->require_subcommand(1);
    itself->add_subcommand(
        "update",
        "Replace this vorpa with the latest release of the channel it was published on, from "
        "the release registry it was published in. The release is installed only when its "
        "manifest's signature chains to the keys this vorpa was built with; VRP0112 otherwise. "
        "A vorpa that a package manager installed, or that is not a registry release, is left "
        "as it is (VRP0111)");
}

// Declares the whole grammar on `app`, binding values into `raw`, subcommands in the order
// the help lists them.
void declare(CLI::App& app, RawArguments& raw) {
    declare_root(app, raw);
    declare_generate(app, raw);
    declare_check(app, raw);
    declare_assurance(app, raw);
    declare_reports(app, raw);
    declare_build_script(app, raw);
    declare_runtime(app, raw);
    declare_self(app);
    // help takes any words, and show_help resolves them after parsing.
    app.add_subcommand("help", "Print this message or the help of the given subcommand(s)")
        ->add_option("COMMAND", raw.help_words);
    // Set last: subcommands take the footer their parent has when they are added.
    app.footer(std::string(kStatusText));
}

Options convert_options(const CLI::App& app, RawArguments& raw) {
    // The vectors are moved out of raw, which is not read for them again.
    return Options{
        .config = present_path(app, "--config", raw.config),
        .project = present_path(app, "--project", raw.project),
        .roots = std::move(raw.roots),
        .exports = std::move(raw.exports),
        .export_modules = std::move(raw.export_modules),
        .assurance_modules = std::move(raw.assurance_modules),
        .name = present(app, "--name", raw.name),
    };
}

AssuranceArgs convert_assurance(const CLI::App& sub, RawArguments& raw) {
    AssuranceArgs args;
    // Presence is read from the assurance subcommand, where DECLARATION is declared.
    args.declaration = present(sub, "DECLARATION", raw.assurance_declaration);
    args.format = raw.format == "json" ? ReportFormat::Json : ReportFormat::Human;
    args.claim_kinds = std::move(raw.claim_kinds);
    args.facilities = std::move(raw.facilities);
    args.assumptions = std::move(raw.assumptions);
    // Each word matches exactly one entry, because the words are distinct and IsMember has already
    // refused any other; a repeated word gives a repeated issue.
    for (const std::string& word : raw.trust_issues) {
        for (const TrustIssueEntry& entry : kTrustIssues) {
            if (entry.word == word) args.trust_issues.push_back(entry.issue);
        }
    }
    args.policy = raw.policy;
    // Each string becomes a filesystem path, in the order given.
    args.compose.assign(raw.compose.begin(), raw.compose.end());
    return args;
}

Command convert_command(const CLI::App& sub, RawArguments& raw) {
    const std::string& word = sub.get_name();
    if (word == "generate") {
        return command::Generate{GenerateArgs{
            .runtime_dir = present_path(sub, "--runtime-dir", raw.runtime_dir),
            .wasi_sdk = present_path(sub, "--wasi-sdk", raw.wasi_sdk),
            .verify = raw.verify,
            .link = raw.link,
        }};
    }
    if (word == "check") return command::Check{};
    if (word == "inspect") return command::Inspect{raw.declaration};
    if (word == "assurance") return command::Assurance{convert_assurance(sub, raw)};
    if (word == "ir") return command::Ir{raw.declaration};
    if (word == "rust") return command::Rust{raw.declaration};
    if (word == "externs") return command::Externs{};
    if (word == "mappings") return command::Mappings{};
    if (word == "prepare") return command::Prepare{};
    if (word == "setup") return command::Setup{};
    if (word == "build-script") {
        BuildScriptArgs args;
        args.out_dir = raw.out_dir;
        // A limit of 0 would end every run at once.
        if (sub.get_option("--worker-timeout")->count() > 0)
            args.worker_timeout = std::max<std::uint64_t>(raw.worker_timeout, 1);
        // A limit is set only when its option was given, so an absent one leaves the configured
        // value in place.
        if (sub.get_option("--worker-cpu-limit")->count() > 0)
            args.worker_cpu_limit = std::max<std::uint64_t>(raw.worker_cpu_limit, 1);
        for (const std::string& entry : raw.rust_externs) {
            // The --rust-extern check guarantees that an '=' is present, and a later entry with
            // the same name replaces an earlier one.
            const std::size_t equals = entry.find('=');
            args.rust_externs.insert_or_assign(entry.substr(0, equals), entry.substr(equals + 1));
        }
        return command::BuildScript{std::move(args)};
    }
    if (word == "runtime") {
        // The runtime subcommand's own requirement guarantees that a nested subcommand exists
        // here.
        const CLI::App* nested = sub.get_subcommands().front();
        const std::string& action = nested->get_name();
        // Any word other than fetch or path is verify, the third declared word.
        RuntimeCommand runtime{
            .action = action == "fetch"  ? RuntimeCommand::Action::Fetch
                      : action == "path" ? RuntimeCommand::Action::Path
                                         : RuntimeCommand::Action::Verify,
            .target = TargetArg{present(*nested, "--target", raw.target)},
        };
        return command::Runtime{runtime};
    }
    // Only self can remain here, since every other word returns above and help is handled before
    // conversion.
    return command::Itself{SelfCommand{SelfCommand::Action::Update}};
}

// `vorpa help [WORDS...]`: the help of the named command, on standard output.
int show_help(const CLI::App& app, const std::vector<std::string>& words, std::ostream& out,
              std::ostream& err) {
    const CLI::App* target = &app;
    std::string path;  // the words before the target, for its usage line
    for (const std::string& word : words) {
        const CLI::App* next = nullptr;
        // Words are looked up only among the subcommands of the current level, and the last one
        // with a matching name wins.
        for (const CLI::App* sub : target->get_subcommands({})) {
            if (sub->get_name() == word) next = sub;
        }
        if (next == nullptr) {
            std::vector<std::string> words;
            for (const CLI::App* sub : target->get_subcommands({}))
                words.push_back(sub->get_name());
            // Names the first unknown word, with a suggestion drawn from the subcommands at that
            // level, and stops with status 2.
            err << platform::usage_error_text(*target, "unrecognized subcommand `" + word + "`" +
                                                           platform::suggestion(word, words));
            return 2;
        }
        // For `vorpa help runtime fetch`, path is "vorpa" after runtime and "vorpa runtime" after
        // fetch, so the help is titled "vorpa runtime fetch".
        path += path.empty() ? target->get_name() : " " + target->get_name();
        target = next;
    }
    // Through the formatter: `App::help` of the root would show its selected subcommand,
    // which is `help` itself.
    const std::string name = path.empty() ? target->get_name() : path + " " + target->get_name();
    out << target->get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal);
    return 0;
}

// The usage error of arguments that no command defines: the first of them is named. The
// per-language output options are known to `generate` though the parser never sees them.
int unexpected_arguments(const CLI::App& app, const std::vector<std::string>& arguments,
                         std::ostream& err) {
    const CLI::App& command = concerned_command(app);
    std::vector<std::string> output_options;
    // Only on generate are the output options offered as known names, from --rust_out and
    // --rust_opt through to --ts_out and --ts_opt.
    if (command.get_name() == "generate") {
        for (const char* language : {"rust", "c", "go", "python", "swift", "ts"}) {
            output_options.push_back(std::string("--") + language + "_out");
            output_options.push_back(std::string("--") + language + "_opt");
        }
    }
    err << platform::usage_error_text(
        command, platform::unexpected_argument_message(command, arguments.front(), output_options));
    return 2;
}

// What the parser answers when it stopped: help, the version or a usage error.
int answer(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args,
           std::ostream& out, std::ostream& err) {
    // Applies only when the version flag fired after a subcommand had been parsed.
    if (dynamic_cast<const CLI::CallForVersion*>(&error) && !app.get_subcommands().empty()) {
        // Only the root has a version flag; after a subcommand word it is an argument that
        // the command does not define.
        const auto flag = std::find_if(args.begin() + 1, args.end(), [](const std::string& arg) {
            return arg == "--version" || arg == "-V";
        });
        // The search starts after the program path and names the form that was typed, -V or
        // --version; --version is the fallback if neither is found.
        return unexpected_arguments(app, {flag == args.end() ? "--version" : *flag}, err);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) ||
        dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // Requirements are checked before leftover arguments; a mistyped subcommand word or
        // an unknown option is the better thing to name than what is then missing.
        const std::vector<std::string> rest = app.remaining(true);
        // When there are leftover arguments, they are reported in place of the missing
        // requirement.
        if (!rest.empty()) return unexpected_arguments(app, rest, err);
    }
    // app.exit prints the help, the version or the error, and any nonzero status becomes 2.
    const int status = app.exit(error, out, err);
    return status == 0 ? 0 : 2;
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
    CLI::App app{std::string(kAboutText), "vorpa"};
    RawArguments raw;
    declare(app, raw);

    // With no arguments, the root help goes to the error stream and the status is 2, as for a
    // usage failure.
    if (args.size() <= 1) {
        err << app.help();
        return 2;
    }
    // CLI11 takes the arguments in reverse order, without the program path.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // `vorpa runtime` and `vorpa self` with nothing after them show their help.
        for (const char* word : {"runtime", "self"}) {
            const CLI::App* sub = app.get_subcommand(word);
            // This happens only when the word is the last argument: `vorpa runtime` shows the
            // runtime help, but `vorpa runtime --target x` is answered as an error.
            if (sub->parsed() && sub->get_subcommands().empty() && args.back() == word) {
                err << sub->help("vorpa");
                return 2;
            }
        }
        return answer(app, e, args, out, err);
    }

    // The root's requirement makes front() the single subcommand that was parsed.
    const CLI::App* selected = app.get_subcommands().front();
    if (selected->get_name() == "help") return show_help(app, raw.help_words, out, err);

    Options options = convert_options(app, raw);
    return Cli{std::move(options), convert_command(*selected, raw)};
}

std::string usage_error_of(std::string_view word, std::string_view message) {
    CLI::App app{std::string(kAboutText), "vorpa"};
    RawArguments raw;
    declare(app, raw);
    // Builds a fresh grammar on each call, only to format the usage of `word`, which must name a
    // root subcommand.
    return platform::usage_error_text(*app.get_subcommand(std::string(word)), message);
}

}  // namespace vorpa::cli
