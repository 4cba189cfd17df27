/*
 * Builds indented text one line at a time. open and close move the shared indent around their own
 * line, so a closing line sits at the block's outer level.
 */
#include "codegen/core/source_writer.h"

#include <algorithm>

#include "platform/panic.h"

namespace vorpa::codegen {

void SourceWriter::line(std::string_view text) {
    if (!text.empty()) {
        out.append(std::min(indent, kMaxIndentLevels) * 4, ' ');
        out += text;
    }
    out += '\n';
}

void SourceWriter::open(std::string_view text) {
    line(text);
    ++indent;
}

void SourceWriter::close(std::string_view text) {
    if (indent == 0) panic("source writer closed a block that was never opened");
    --indent;
    line(text);
}

}  // namespace vorpa::codegen
