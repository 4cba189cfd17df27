#include "codegen/core/block_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

constexpr std::size_t kBlockUnit = 4;  // blanks per level in the C++ source of a block

bool is_blank(std::string_view line) {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

// The characters of a hole's name, by byte: a table, as every hole of every block is checked.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return table;
}();

bool is_name_char(char c) {
    return kNameChars[static_cast<unsigned char>(c)];
}

// The lines of a text, one at a time, without copying them; a line break at its end closes
// the last line and starts none.
class Lines {
  public:
    explicit Lines(std::string_view text)
        : rest_(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text),
          done_(text.empty()) {}

    bool next(std::string_view& line) {
        if (done_) return false;
        const std::size_t end = rest_.find('\n');
        line = rest_.substr(0, end);
        if (end == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(end + 1);
        return true;
    }

  private:
    std::string_view rest_;
    bool done_;
};

// A block without the line break after the opening quote and the blank line before the
// closing one.
std::string_view block_body(std::string_view block) {
    if (block.starts_with('\n')) block.remove_prefix(1);
    const std::size_t last_break = block.rfind('\n');
    if (last_break != std::string_view::npos && is_blank(block.substr(last_break + 1)))
        block = block.substr(0, last_break + 1);
    return block;
}

// The holes of one emit, each of which must be taken at least once.
class HoleTable {
  public:
    static constexpr std::size_t kMaxHoles = 64;

    HoleTable(std::string_view block, Holes holes) : block_(block), holes_(holes) {
        if (holes.size() > kMaxHoles)
            panic(fmt::format("the block has more than {} holes: {}", kMaxHoles, block));
    }

    const Hole& hole(std::string_view name) {
        for (std::size_t i = 0; i < holes_.size(); ++i) {
            if (holes_.begin()[i].name != name) continue;
            used_ |= std::uint64_t{1} << i;
            return holes_.begin()[i];
        }
        panic(fmt::format("the block has no text for its hole ${}$: {}", name, block_));
    }

    void check_all_used() const {
        for (std::size_t i = 0; i < holes_.size(); ++i) {
            if ((used_ & (std::uint64_t{1} << i)) == 0)
                panic(
                    fmt::format("the block has no hole ${}$: {}", holes_.begin()[i].name, block_));
        }
    }

    // The indented hole that spans all of `content`, or nothing.
    const Hole* whole_hole(std::string_view content) {
        if (content.size() < 3 || !content.starts_with('$') || !content.ends_with('$'))
            return nullptr;
        const std::string_view name = content.substr(1, content.size() - 2);
        if (!std::ranges::all_of(name, is_name_char)) return nullptr;
        const Hole& found = hole(name);
        return found.form == HoleText::Indented ? &found : nullptr;
    }

    // `content` with its holes filled and `$$` made one dollar sign.
    void fill(std::string_view content, std::string& out) {
        while (!content.empty()) {
            const std::size_t dollar = content.find('$');
            out += content.substr(0, dollar);
            if (dollar == std::string_view::npos) return;
            // The name runs to the first character that cannot be in one, which must close it.
            const std::size_t close = static_cast<std::size_t>(
                std::find_if_not(content.begin() + dollar + 1, content.end(), is_name_char) -
                content.begin());
            if (close == content.size() || content[close] != '$')
                panic(fmt::format("the block has a malformed hole in line {}", content));
            const std::string_view name = content.substr(dollar + 1, close - dollar - 1);
            if (name.empty()) {
                out += '$';
            } else {
                const Hole& hole = this->hole(name);
                if (hole.form == HoleText::Indented &&
                    hole.text.find('\n') != std::string_view::npos)
                    panic(
                        fmt::format("the hole ${}$ inside a line takes more than one line", name));
                out += hole.text;
            }
            content.remove_prefix(close + 1);
        }
    }

  private:
    std::string_view block_;
    Holes holes_;
    std::uint64_t used_ = 0;  // bit i: hole i was taken
};

}  // namespace

void BlockWriter::emit(std::string_view block, Holes holes) const {
    const std::string_view body = block_body(block);
    std::string_view line;
    std::size_t common = std::string_view::npos;
    for (Lines lines(body); lines.next(line);)
        common = std::min(common, line.find_first_not_of(' '));

    HoleTable table(block, holes);
    const auto indent = [&](std::size_t levels, std::size_t blanks) {
        for (std::size_t k = std::min(depth_ + levels, SourceWriter::kMaxIndentLevels); k > 0; --k)
            out_ += unit_;
        out_.append(blanks, ' ');
    };
    for (Lines lines(body); lines.next(line);) {
        // Every line that is not blank starts with `common` blanks.
        const std::size_t first = line.find_first_not_of(' ', common);
        if (first == std::string_view::npos) {
            out_ += '\n';
            continue;
        }
        const std::size_t blanks = first - common;
        const std::string_view content = line.substr(first);
        if (const Hole* whole = table.whole_hole(content)) {
            std::string_view text_line;
            for (Lines text_lines(whole->text); text_lines.next(text_line);) {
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
    // The block and its holes' texts are about the size of the result: one allocation, not one
    // per doubling.
    std::size_t size = block.size();
    for (const Hole& hole : holes)
        size += hole.text.size();
    std::string out;
    out.reserve(size);
    BlockWriter(out, unit).emit(block, holes);
    return out;
}

void emit(SourceWriter& writer, std::string_view block, Holes holes) {
    BlockWriter(writer.out, "    ", writer.indent).emit(block, holes);
}

}  // namespace vorpa::codegen
