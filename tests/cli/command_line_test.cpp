/*
 * Tests parse_command_line in-process. The program name and the given words go in, and the outcome
 * is either a parsed Cli, made of global options and one Command alternative, or an int exit
 * status; any text goes to the output and error streams passed in. The parse, parse_ok and
 * status_of helpers wrap that call for the cases below. Usage errors exit with 2 and name the
 * unknown word or list the allowed values. Help and version exit with 0 on standard output, while
 * a bare command prints its usage to standard error and exits with 2.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vorpa::cli {
namespace {

using Args = std::vector<std::string>;

// Keeps the outcome together with what the parser wrote, so tests can check status and text at
// once.
struct Parsed {
    ParseOutcome outcome;
    std::string out;
    std::string err;
};

// Prepends the program name, so each case lists only the words after it; the streams are captured
// rather than written to the terminal.
Parsed parse(Args args) {
    args.insert(args.begin(), "vorpa");
    std::ostringstream out, err;
    ParseOutcome outcome = parse_command_line(args, out, err);
    return {std::move(outcome), out.str(), err.str()};
}

// If the outcome is a status instead of a Cli, the test is marked failed with the error text, and
// a default Cli is returned so the caller's checks compare against empty values instead of
// dereferencing null.
Cli parse_ok(Args args) {
    Parsed parsed = parse(args);
    const Cli* cli = std::get_if<Cli>(&parsed.outcome);
    EXPECT_NE(cli, nullptr) << parsed.err;
    return cli ? *cli : Cli{};
}

// Returns -1 when parsing produced a Cli; the statuses these tests expect are 0 or 2.
int status_of(Args args) {
    Parsed parsed = parse(std::move(args));
    const int* status = std::get_if<int>(&parsed.outcome);
    return status ? *status : -1;
}

TEST(CommandLine, GlobalOptionsAtEveryLevel) {
    // A repeated --root collects its values in order, and options given after the subcommand parse
    // the same as options given before it.
    const Cli before = parse_ok({"--root", "A", "--root", "B", "check"});
    const Cli after = parse_ok({"check", "--root", "A", "--root", "B"});
    EXPECT_EQ(before.options.roots, (Args{"A", "B"}));
    EXPECT_EQ(after.options, before.options);
    EXPECT_EQ(after.command, Command{command::Check{}});

    // Global options are accepted after a second-level subcommand too, alongside that subcommand's
    // own --target.
    const Cli nested = parse_ok({"runtime", "fetch", "--root", "X", "--target", "t"});
    EXPECT_EQ(nested.options.roots, (Args{"X"}));
    const Command fetch = command::Runtime{{RuntimeCommand::Action::Fetch, TargetArg{"t"}}};
    EXPECT_EQ(nested.command, fetch);
}

TEST(CommandLine, ConvertsEveryField) {
    // Options take their value either as the next word or after =, as --project=p and --wasi-sdk=w
    // show.
    const Cli cli = parse_ok({"--config", "c.toml", "--project=p", "--export", "E",
                              "--export-module", "M", "--assurance-module", "S", "--name", "n",
                              "generate", "--runtime-dir", "rt", "--wasi-sdk=w", "--verify"});
    EXPECT_EQ(cli.options.config, std::filesystem::path("c.toml"));
    EXPECT_EQ(cli.options.project, std::filesystem::path("p"));
    EXPECT_EQ(cli.options.exports, (Args{"E"}));
    EXPECT_EQ(cli.options.export_modules, (Args{"M"}));
    EXPECT_EQ(cli.options.assurance_modules, (Args{"S"}));
    EXPECT_EQ(cli.options.name, "n");
    const Command generate = command::Generate{GenerateArgs{"rt", "w", true, false}};
    EXPECT_EQ(cli.command, generate);

    const Cli bare = parse_ok({"generate"});
    // A command given with no options leaves every global option at its default, and the command's
    // arguments are default-constructed.
    EXPECT_EQ(bare.options, Options{});
    EXPECT_EQ(bare.command, Command{command::Generate{}});
}

TEST(CommandLine, Assurance) {
    const Cli plain = parse_ok({"assurance"});
    EXPECT_EQ(plain.command, Command{command::Assurance{}});

    const Cli full = parse_ok({"assurance", "Foo.f", "--format", "json", "--claim-kind", "eq",
                               "--facility", "net", "--assumption", "A", "--trust-issue",
                               "no-claim", "--trust-issue", "sorry", "--policy", "--compose",
                               "a.json", "--compose", "b.json"});
    AssuranceArgs expected;
    expected.declaration = "Foo.f";
    expected.format = ReportFormat::Json;
    expected.claim_kinds = {"eq"};
    expected.facilities = {"net"};
    expected.assumptions = {"A"};
    // --trust-issue values are kebab-case words mapped to enum values and kept in the order given;
    // --policy is a flag that takes no value.
    expected.trust_issues = {TrustIssue::NoClaim, TrustIssue::Sorry};
    expected.policy = true;
    expected.compose = {"a.json", "b.json"};
    EXPECT_EQ(full.command, Command{command::Assurance{expected}});

    // Each occurrence of a repeatable option takes one value: what follows is the export.
    for (const char* option : {"--compose", "--claim-kind", "--facility", "--assumption"}) {
        const Cli cli = parse_ok({"assurance", option, "x", "Foo.f"});
        const auto* assurance = std::get_if<command::Assurance>(&cli.command);
        ASSERT_NE(assurance, nullptr) << option;
        EXPECT_EQ(assurance->args.declaration, "Foo.f") << option;
    }
    const Cli issue = parse_ok({"assurance", "--trust-issue", "sorry", "Foo.f"});
    EXPECT_EQ(std::get<command::Assurance>(issue.command).args.declaration, "Foo.f");
}

TEST(CommandLine, DeclarationCommands) {
    EXPECT_EQ(parse_ok({"inspect", "A"}).command, Command{command::Inspect{"A"}});
    EXPECT_EQ(parse_ok({"ir", "Foo.f"}).command, Command{command::Ir{"Foo.f"}});
    EXPECT_EQ(parse_ok({"rust", "x"}).command, Command{command::Rust{"x"}});
    EXPECT_EQ(parse_ok({"self", "update"}).command, Command{command::Itself{}});
    const Command path = command::Runtime{{RuntimeCommand::Action::Path, {}}};
    EXPECT_EQ(parse_ok({"runtime", "path"}).command, path);
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
    // The cases include an unknown command, --verify with --link, a repeated single-value option,
    // an option the command does not take, a missing or extra positional, a value outside the
    // allowed set (matched case-sensitively, so Sorry fails), --root without a value or without a
    // command, and --version or -V after a subcommand.
    const Args usage_errors[] = {
        {"gen"},
        {"generate", "--verify", "--link"},
        {"generate", "--verify", "--verify"},
        {"check", "--target", "x"},
        {"--config", "a", "--config", "b", "check"},
        {"inspect"},
        {"inspect", "A", "B"},
        {"assurance", "--format", "xml"},
        {"assurance", "--trust-issue", "Sorry"},
        {"check", "--nope"},
        {"--root"},
        {"--root", "A"},
        {"runtime", "fetch", "--target", "a", "--target", "b"},
        {"check", "extra"},
        {"--root", "A", "B", "check"},
        {"check", "--export", "A", "B"},
        {"runtime", "fetch", "--assurance-module", "A", "B"},
        {"check", "--version"},
        {"runtime", "fetch", "-V"},
    };
    for (const Args& args : usage_errors) {
        const Parsed parsed = parse(args);
        // args.front() labels a failure with the case's first word.
        ASSERT_TRUE(std::holds_alternative<int>(parsed.outcome)) << args.front();
        EXPECT_EQ(std::get<int>(parsed.outcome), 2) << args.front();
        EXPECT_TRUE(parsed.out.empty());
        EXPECT_FALSE(parsed.err.empty());
    }
}

TEST(CommandLine, AWordNoCommandDefinesIsNamed) {
    // Misspelled words at the top level, after a global option, and under runtime and self; the
    // error must quote each word.
    const Args cases[] = {
        {"gen"}, {"--root", "A", "gnerate"}, {"runtime", "fech"}, {"self", "upgrade"},
    };
    for (const Args& args : cases) {
        const Parsed parsed = parse(args);
        EXPECT_EQ(std::get<int>(parsed.outcome), 2) << args.back();
        EXPECT_NE(parsed.err.find(args.back()), std::string::npos) << parsed.err;
    }
    // A missing declaration after an unknown option names the option.
    const Parsed unknown = parse({"inspect", "--foo"});
    EXPECT_EQ(std::get<int>(unknown.outcome), 2);
    EXPECT_NE(unknown.err.find("--foo"), std::string::npos) << unknown.err;
}

TEST(CommandLine, ValueErrorsListThePossibleValues) {
    const Parsed parsed = parse({"assurance", "--format", "xml"});
    EXPECT_NE(parsed.err.find("xml"), std::string::npos) << parsed.err;
    EXPECT_NE(parsed.err.find("human"), std::string::npos) << parsed.err;
    EXPECT_NE(parsed.err.find("json"), std::string::npos) << parsed.err;
}

TEST(CommandLine, HelpAndVersion) {
    const Parsed version = parse({"--version"});
    EXPECT_EQ(std::get<int>(version.outcome), 0);
    // --version wins over a command that follows it, printing the same text; given after a
    // subcommand it is a usage error (see the usage error cases).
    EXPECT_NE(version.out.find("1.108.38"), std::string::npos);
    EXPECT_EQ(parse({"--version", "check"}).out, version.out);

    const Parsed help = parse({"--help"});
    EXPECT_EQ(std::get<int>(help.outcome), 0);
    // kAboutText and kStatusText come from the command-line header, so the help is checked against
    // the same text the parser prints.
    EXPECT_NE(help.out.find(std::string(kAboutText)), std::string::npos);
    // The root help says what works today; a command's help does not repeat it.
    EXPECT_NE(help.out.find(std::string(kStatusText)), std::string::npos);
    for (const char* word : {"generate", "check", "inspect", "assurance", "ir", "rust",
                             "externs", "mappings", "prepare", "setup", "runtime", "self"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    EXPECT_NE(help.out.find("--assurance-module"), std::string::npos);

    // help WORD, WORD -h and WORD --help show the same command help, which leaves out the Status:
    // section shown only in the root help.
    const Parsed generate_help = parse({"help", "generate"});
    EXPECT_EQ(std::get<int>(generate_help.outcome), 0);
    EXPECT_NE(generate_help.out.find("--wasi-sdk"), std::string::npos);
    EXPECT_EQ(parse({"generate", "-h"}).out, generate_help.out);
    EXPECT_EQ(generate_help.out.find("Status:"), std::string::npos);

    // Without a word, `help` shows the root help, as `--help` does.
    const Parsed root_help = parse({"help"});
    EXPECT_EQ(std::get<int>(root_help.outcome), 0);
    EXPECT_EQ(root_help.out, help.out);

    const Parsed assurance_help = parse({"assurance", "--help"});
    EXPECT_NE(assurance_help.out.find("A claim about the export rests on `sorry`"),
              std::string::npos);
}

TEST(CommandLine, BareCommandsShowTheirHelpOnStandardError) {
    // An empty command line and runtime or self without their subcommand print usage to standard
    // error and exit with 2, unlike --help, which prints to standard output and exits with 0.
    for (const Args& args : {Args{}, Args{"runtime"}, Args{"self"}}) {
        const Parsed parsed = parse(args);
        EXPECT_EQ(std::get<int>(parsed.outcome), 2);
        EXPECT_TRUE(parsed.out.empty());
        EXPECT_NE(parsed.err.find("Usage"), std::string::npos) << parsed.err;
    }
    EXPECT_NE(parse({"runtime"}).err.find("fetch"), std::string::npos);
    // An unknown runtime subcommand is a usage error too.
    EXPECT_EQ(status_of({"runtime", "nope"}), 2);
}

}  // namespace
}  // namespace vorpa::cli
