#include "codegen/core/block_writer.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

constexpr std::size_t kBlockUnit = 4;  // blanks per level in the C++ source of a block

bool is_blank(std::string_view line) {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

std::size_t leading_blanks(std::string_view line) {
    return std::min(line.find_first_not_of(' '), line.size());
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The lines of `text`; a line break at its end closes the last line and starts none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    if (text.ends_with('\n')) text.remove_suffix(1);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The lines of a block without the line break after the opening quote and the blank line
// before the closing one.
std::vector<std::string_view> block_lines(std::string_view block) {
    if (block.starts_with('\n')) block.remove_prefix(1);
    const std::size_t last_break = block.rfind('\n');
    if (last_break != std::string_view::npos && is_blank(block.substr(last_break + 1)))
        block = block.substr(0, last_break + 1);
    return split_lines(block);
}

// The holes of one emit, each of which must be taken at least once.
class HoleTable {
  public:
    HoleTable(std::string_view block, Holes holes)
        : block_(block), holes_(holes), used_(holes.size(), false) {}

    std::string_view text(std::string_view name) {
        for (std::size_t i = 0; i < holes_.size(); ++i) {
            if (holes_.begin()[i].name != name) continue;
            used_[i] = true;
            return holes_.begin()[i].text;
        }
        panic(fmt::format("the block has no text for its hole ${}$: {}", name, block_));
    }

    void check_all_used() const {
        for (std::size_t i = 0; i < holes_.size(); ++i) {
            if (!used_[i])
                panic(
                    fmt::format("the block has no hole ${}$: {}", holes_.begin()[i].name, block_));
        }
    }

    // The name of a hole that spans all of `content`, or nothing.
    static std::string_view whole_hole(std::string_view content) {
        if (content.size() < 3 || !content.starts_with('$') || !content.ends_with('$')) return {};
        const std::string_view name = content.substr(1, content.size() - 2);
        return std::ranges::all_of(name, is_name_char) ? name : std::string_view{};
    }

    // `content` with its holes filled and `$$` made one dollar sign.
    void fill(std::string_view content, std::string& out) {
        while (!content.empty()) {
            const std::size_t dollar = content.find('$');
            out += content.substr(0, dollar);
            if (dollar == std::string_view::npos) return;
            const std::size_t close = content.find('$', dollar + 1);
            const std::string_view name = content.substr(dollar + 1, close - dollar - 1);
            if (close == std::string_view::npos || !std::ranges::all_of(name, is_name_char))
                panic(fmt::format("the block has a malformed hole in line {}", content));
            if (name.empty()) {
                out += '$';
            } else {
                const std::string_view text = this->text(name);
                if (text.find('\n') != std::string_view::npos)
                    panic(
                        fmt::format("the hole ${}$ inside a line takes more than one line", name));
                out += text;
            }
            content.remove_prefix(close + 1);
        }
    }

  private:
    std::string_view block_;
    Holes holes_;
    std::vector<bool> used_;
};

}  // namespace

void BlockWriter::emit(std::string_view block, Holes holes) const {
    const std::vector<std::string_view> lines = block_lines(block);
    std::size_t common = std::string_view::npos;
    for (const std::string_view line : lines)
        if (!is_blank(line)) common = std::min(common, leading_blanks(line));

    HoleTable table(block, holes);
    const auto indent = [&](std::size_t levels, std::size_t blanks) {
        for (std::size_t k = std::min(depth_ + levels, SourceWriter::kMaxIndentLevels); k > 0; --k)
            out_ += unit_;
        out_.append(blanks, ' ');
    };
    for (std::string_view line : lines) {
        if (is_blank(line)) {
            out_ += '\n';
            continue;
        }
        line.remove_prefix(common);
        const std::size_t blanks = leading_blanks(line);
        const std::string_view content = line.substr(blanks);
        if (const std::string_view name = HoleTable::whole_hole(content); !name.empty()) {
            for (const std::string_view text_line : split_lines(table.text(name))) {
                if (!text_line.empty()) {
                    indent(blanks / kBlockUnit, blanks % kBlockUnit);
                    out_ += text_line;
                }
                out_ += '\n';
            }
            continue;
        }
        const std::size_t start = out_.size();
        indent(blanks / kBlockUnit, blanks % kBlockUnit);
        const std::size_t text_start = out_.size();
        table.fill(content, out_);
        if (out_.size() == text_start) out_.resize(start);
        out_ += '\n';
    }
    table.check_all_used();
}

std::string block_text(std::string_view block, Holes holes, std::string_view unit) {
    std::string out;
    BlockWriter(out, unit).emit(block, holes);
    return out;
}

void emit(SourceWriter& writer, std::string_view block, Holes holes) {
    BlockWriter(writer.out, "    ", writer.indent).emit(block, holes);
}

}  // namespace vorpa::codegen
