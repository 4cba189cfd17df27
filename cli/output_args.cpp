/*
 * Pulls `--<language>_out` and `--<language>_opt` out of an argument vector and passes every other
 * argument through, in order, to `remaining`. `take_output_options` walks the arguments once. A
 * flag's value follows "=" or is the next argument, which is then consumed. Output flags become
 * `OutputArg` entries, and option flags go through `add_options`, which turns comma-separated
 * KEY=VALUE pairs into `OutputOption` entries. Language names other than "rust" are checked with
 * `config::check_generator_name` before anything is recorded.
 */
#include "cli/output_args.h"

#include <fmt/format.h>

#include "cli/configuration_error.h"
#include "config/generator_name.h"
#include "error/try.h"

namespace vorpa::cli {
namespace {

// Splits an `_opt` value at every comma, keeping empty pieces.
error::Result<void> add_options(OutputArgs& into, const std::string& name,
                                const std::string& language, std::string_view value) {
    // Each piece must hold "=", so an empty piece is refused: "a=1," fails on its second, empty
    // piece.
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // On the last piece `comma` is npos, and `substr` clamps the huge count to the rest of the
        // value.
        const std::string_view piece = value.substr(start, comma - start);
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            return std::unexpected(
                invalid(fmt::format("--{} takes KEY=VALUE pairs, not `{}`", name, piece)));
        }
        // The split is at the first "=", so "k=a=b" gives key "k" and value "a=b".
        into.options.push_back(OutputOption{language, std::string(piece.substr(0, equals)),
                                            std::string(piece.substr(equals + 1))});
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
}

}  // namespace

error::Result<SplitArguments> take_output_options(std::vector<std::string> args) {
    SplitArguments split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string& arg = args[i];
        if (arg.size() < 2 || !arg.starts_with("--")) {
            split.remaining.push_back(std::move(arg));
            continue;
        }
        const std::string_view body = std::string_view(arg).substr(2);
        const std::size_t equals = body.find('=');
        // Without "=", `equals` is npos and the whole body is the name.
        const std::string name(body.substr(0, equals));
        const bool is_out = name.ends_with("_out");
        // The suffix must fit in the name. "--_out" passes with an empty language, which is then
        // left to the name check.
        if (name.size() < 4 || !(is_out || name.ends_with("_opt"))) {
            split.remaining.push_back(std::move(arg));
            continue;
        }
        // Drops the four-character suffix: "python_out" gives "python".
        const std::string language = name.substr(0, name.size() - 4);

        std::string value;
        if (equals != std::string_view::npos) {
            value = body.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even when it starts with "--".
            value = std::move(args[++i]);
        } else {
            return std::unexpected(invalid(fmt::format("--{} needs a value", name)));
        }

        // "rust" is exempt from the generator-name check. It is handled separately downstream.
        if (language != "rust") {
            VORPA_TRY(config::check_generator_name(language));
        }
        if (is_out) {
            split.output_args.outputs.push_back(OutputArg{language, std::filesystem::path(value)});
        } else
            VORPA_TRY(add_options(split.output_args, name, language, value));
    }
    return split;
}

}  // namespace vorpa::cli
