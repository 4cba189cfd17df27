#include "codegen/core/assurance/layout_descriptions.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "bir/ir_type.h"
#include "platform/digest.h"
#include "platform/overloaded.h"
#include "platform/panic.h"

namespace vorpa::codegen::assurance {

using driver::CtorDecl;
using driver::FacadeType;
using driver::FieldDecl;
using driver::FieldKind;
using driver::TypeDecl;

InterfaceTypes::InterfaceTypes(std::span<const TypeDecl> types) {
    by_name_.reserve(types.size());
    for (const TypeDecl& type : types)
        by_name_.insert_or_assign(type.name, &type);
}

const TypeDecl* InterfaceTypes::find(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

void DescriptionStack::push(std::string_view name) {
    order_.push_back(name);
    names_.insert(name);
}

void DescriptionStack::pop() {
    if (order_.empty()) panic("a layout description pops a type it did not push");
    names_.erase(names_.find(order_.back()));
    order_.pop_back();
}

namespace {

constexpr std::array<std::string_view, 20> kBuiltinNames = {
    "nat",     "int",  "bool",   "uint8", "uint16",     "uint32",     "uint64",
    "usize",   "int8", "int16",  "int32", "int64",      "isize",      "float",
    "float32", "char", "string", "unit",  "byte_array", "float_array"};

// Appends to a text.
struct TextSink {
    std::string& out;
    void append(std::string_view text) { out += text; }
};

// Feeds a SHA-256 through a small buffer: one call per buffer, not per piece.
class DigestSink {
  public:
    explicit DigestSink(platform::Sha256& digest) : digest_(digest) { buffer_.reserve(kSize); }
    ~DigestSink() { flush(); }
    DigestSink(const DigestSink&) = delete;
    DigestSink& operator=(const DigestSink&) = delete;

    void append(std::string_view text) {
        if (buffer_.size() + text.size() > kSize) {
            flush();
            if (text.size() > kSize) {
                digest_.update(text);
                return;
            }
        }
        buffer_ += text;
    }

    void flush() {
        digest_.update(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kSize = 16 * 1024;
    platform::Sha256& digest_;
    std::string buffer_;
};

// The debug form of a Lean type's text between double quotes: quote, backslash, tab, carriage
// return, line feed and NUL with a backslash; other control characters (C0, DEL, C1) as
// \u{hex}; everything else as it is.
template <class Sink>
void append_quoted(Sink& sink, std::string_view text) {
    sink.append("\"");
    std::size_t plain = 0;
    const auto escape = [&](std::size_t at, std::size_t length, std::string_view replacement) {
        sink.append(text.substr(plain, at - plain));
        sink.append(replacement);
        plain = at + length;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                escape(i, 1, "\\\"");
                continue;
            case '\\':
                escape(i, 1, "\\\\");
                continue;
            case '\t':
                escape(i, 1, "\\t");
                continue;
            case '\r':
                escape(i, 1, "\\r");
                continue;
            case '\n':
                escape(i, 1, "\\n");
                continue;
            case '\0':
                escape(i, 1, "\\0");
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escape(i, 1, fmt::format("\\u{{{:x}}}", byte));
        } else if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                escape(i, 2, fmt::format("\\u{{{:x}}}", next));
                ++i;
            }
        }
    }
    sink.append(text.substr(plain));
    sink.append("\"");
}

// The text of a declaration's layout or of a facade type with holes where interface types are
// reached: whether such a type is written out or as "(rec NAME)" depends on the description
// stack of the moment. Compiled once per type, a program is then replayed at every place the
// type is reached, which keeps the work per byte close to that of copying it.
struct Program {
    struct Piece {
        std::size_t text_end;       // the text from the previous piece's end to here
        const TypeDecl* reached;    // then this type, or null after the last piece
        Program* layout = nullptr;  // the reached type's program, once looked up
    };
    std::string text;
    std::vector<Piece> pieces;
    // For a type's layout: whether the type is on the description stack, pushed by the caller
    // or by the replay in progress.
    bool on_callers_stack = false;
    bool being_written = false;
};

class ProgramSink {
  public:
    explicit ProgramSink(Program& program) : program_(program) {}
    void append(std::string_view text) { program_.text += text; }
    void reach(const TypeDecl& type) { program_.pieces.push_back({program_.text.size(), &type}); }
    void finish() { program_.pieces.push_back({program_.text.size(), nullptr}); }

  private:
    Program& program_;
};

// One step of the compilation. It pops a step, writes what it can at once and pushes the
// steps that follow in reverse order, so nothing recurses on the call stack.
struct Literal {
    std::string_view text;
};
struct Quoted {
    std::string_view text;
};
struct Describe {
    const FacadeType* type;
};
struct Reference {
    std::string_view name;
};
struct TypeLayout {
    const TypeDecl* type;
};
struct CtorLine {
    const CtorDecl* ctor;
};
struct FieldLine {
    const FieldDecl* field;
};
using Step = std::variant<Literal, Quoted, Describe, Reference, TypeLayout, CtorLine, FieldLine>;

class Compiler {
  public:
    Compiler(const InterfaceTypes& types, Program& program) : types_(types), sink_(program) {}

    void run(Step first) {
        steps_.push_back(first);
        while (!steps_.empty()) {
            const Step step = steps_.back();
            steps_.pop_back();
            std::visit([this](const auto& s) { take(s); }, step);
        }
        sink_.finish();
    }

  private:
    void push(Step step) { steps_.push_back(step); }

    // Pushes " T" for each type, so that they come out in list order.
    void push_each(std::span<const FacadeType> list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            push(Describe{&*it});
            push(Literal{" "});
        }
    }

    void take(const Literal& s) { sink_.append(s.text); }
    void take(const Quoted& s) { append_quoted(sink_, s.text); }

    void take(const Describe& s) {
        std::visit(Overloaded{
                       [&](FacadeType::Builtin builtin) {
                           sink_.append(kBuiltinNames.at(static_cast<std::size_t>(builtin)));
                       },
                       [&](const FacadeType::Option& t) { one("(option ", *t.element); },
                       [&](const FacadeType::List& t) { one("(list ", *t.element); },
                       [&](const FacadeType::Array& t) { one("(array ", *t.element); },
                       [&](const FacadeType::Io& t) { one("(io ", *t.value); },
                       [&](const FacadeType::BaseIo& t) { one("(base_io ", *t.value); },
                       [&](const FacadeType::Prod& t) { two("(prod ", *t.first, *t.second); },
                       [&](const FacadeType::Except& t) { two("(except ", *t.error, *t.value); },
                       [&](const FacadeType::Eio& t) { two("(eio ", *t.error, *t.value); },
                       [&](const FacadeType::Function& t) {
                           sink_.append("(function");
                           push(Literal{")"});
                           push(Describe{&*t.result});
                           push(Literal{" "});
                           push_each(t.params);
                       },
                       [&](const FacadeType::Param& t) { append_formatted("(param {})", t.index); },
                       [&](const FacadeType::Inductive& t) {
                           sink_.append("(inductive ");
                           push(Literal{")"});
                           push_each(t.args);
                           push(Reference{t.name});
                       },
                       [&](const FacadeType::Opaque& t) {
                           if (t.head && types_.find(*t.head)) {
                               sink_.append("(opaque ");
                               push(Literal{")"});
                               push(Quoted{t.lean_type});
                               push(Literal{" "});
                               push(Reference{*t.head});
                           } else {
                               sink_.append("(opaque ");
                               append_quoted(sink_, t.lean_type);
                               sink_.append(")");
                           }
                       },
                       [&](const FacadeType::Async& t) {
                           sink_.append("(async ");
                           push(Literal{")"});
                           push(Describe{&*t.result});
                           push(Literal{" "});
                           push_each(t.rets);
                           push(Reference{t.op});
                       },
                   },
                   s.type->kind);
    }

    void one(std::string_view open, const FacadeType& inner) {
        sink_.append(open);
        push(Literal{")"});
        push(Describe{&inner});
    }

    void two(std::string_view open, const FacadeType& first, const FacadeType& second) {
        sink_.append(open);
        push(Literal{")"});
        push(Describe{&second});
        push(Literal{" "});
        push(Describe{&first});
    }

    void take(const Reference& s) {
        if (const TypeDecl* type = types_.find(s.name))
            sink_.reach(*type);
        else
            append_formatted("(external {})", s.name);
    }

    void take(const TypeLayout& s) {
        const TypeDecl& type = *s.type;
        if (type.trivial) {
            append_formatted("type {} opaque={} params={} repr={} trivial={}.{}\n", type.name,
                             type.opaque, type.params.size(), bir::printed_name(type.repr),
                             type.trivial->ctor, type.trivial->field);
        } else {
            append_formatted("type {} opaque={} params={} repr={} trivial=-\n", type.name,
                             type.opaque, type.params.size(), bir::printed_name(type.repr));
        }
        push(Literal{"end\n"});
        for (auto ctor = type.ctors.rbegin(); ctor != type.ctors.rend(); ++ctor) {
            for (auto field = ctor->fields.rbegin(); field != ctor->fields.rend(); ++field) {
                push(Literal{"\n"});
                push(Describe{&field->ty});
                push(FieldLine{&*field});
            }
            push(CtorLine{&*ctor});
        }
    }

    void take(const CtorLine& s) {
        const CtorDecl& ctor = *s.ctor;
        append_formatted("ctor {} tag={} size={} usize={} ssize={}\n", ctor.name, ctor.tag,
                         ctor.size, ctor.usize, ctor.ssize);
    }

    void take(const FieldLine& s) {
        const FieldDecl& field = *s.field;
        std::visit(
            Overloaded{
                [&](const FieldKind::Object& k) {
                    append_formatted("field {} object {} : ", field.name, k.index);
                },
                [&](const FieldKind::Usize& k) {
                    append_formatted("field {} usize {} : ", field.name, k.index);
                },
                [&](const FieldKind::Scalar& k) {
                    append_formatted("field {} scalar {} {} {} : ", field.name, k.size, k.offset,
                                     bir::printed_name(k.ty));
                },
                [&](const FieldKind::Erased&) {
                    append_formatted("field {} erased : ", field.name);
                },
                [&](const FieldKind::Void&) { append_formatted("field {} void : ", field.name); },
            },
            field.kind.kind);
    }

    template <class... Args>
    void append_formatted(fmt::format_string<Args...> format, Args&&... args) {
        line_.clear();
        fmt::format_to(std::back_inserter(line_), format, std::forward<Args>(args)...);
        sink_.append(line_);
    }

    const InterfaceTypes& types_;
    ProgramSink sink_;
    std::vector<Step> steps_;
    std::string line_;
};

Program compile(const InterfaceTypes& types, Step first) {
    Program program;
    Compiler(types, program).run(first);
    return program;
}

// The compiled layouts of the types reached so far, for one description stack of the caller
// that stays as it is while they are replayed.
class Programs {
  public:
    Programs(const InterfaceTypes& types, const DescriptionStack& stack)
        : types_(types), stack_(stack) {}

    Program& layout_of(const TypeDecl& type) {
        auto found = layouts_.find(&type);
        if (found == layouts_.end()) {
            found = layouts_.emplace(&type, compile(types_, TypeLayout{&type})).first;
            found->second.on_callers_stack = stack_.contains(type.name);
        }
        return found->second;
    }

  private:
    const InterfaceTypes& types_;
    const DescriptionStack& stack_;
    std::unordered_map<const TypeDecl*, Program> layouts_;
};

// Writes a program, writing out each reached type that is not on the description stack in
// parentheses and the others as "(rec NAME)". The types being written stand in for the
// description stack's own entries, so a replay needs no lookup by name.
template <class Sink>
void replay(Program& root, Programs& programs, Sink& sink) {
    struct Frame {
        Program* program;
        std::size_t piece;
        std::size_t resume_text;  // where the suspended frame below goes on
    };
    std::vector<Frame> frames{{&root, 0, 0}};
    const bool root_is_layout = root.being_written;
    std::size_t text_begin = 0;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        Program::Piece& piece = frame.program->pieces[frame.piece++];
        sink.append(
            std::string_view(frame.program->text).substr(text_begin, piece.text_end - text_begin));
        text_begin = piece.text_end;
        if (piece.reached) {
            if (!piece.layout) piece.layout = &programs.layout_of(*piece.reached);
            Program& reached = *piece.layout;
            if (reached.being_written || reached.on_callers_stack) {
                sink.append("(rec ");
                sink.append(piece.reached->name);
                sink.append(")");
            } else {
                sink.append("(");
                reached.being_written = true;
                frames.push_back({&reached, 0, text_begin});
                text_begin = 0;
            }
            continue;
        }
        // The program is written whole.
        const std::size_t resume = frame.resume_text;
        if (frames.size() > 1 || root_is_layout) frame.program->being_written = false;
        frames.pop_back();
        if (!frames.empty()) {
            sink.append(")");
            text_begin = resume;
        }
    }
}

// Writes a type's layout, with the type on the description stack. The stack holds names, and
// a name leads to the interface's declaration of it, which is another one when the type is
// listed twice or is no interface type: both count as being written.
template <class Sink>
void replay_layout(const TypeDecl& type, const InterfaceTypes& types, Programs& programs,
                   Sink& sink) {
    Program& layout = programs.layout_of(type);
    const TypeDecl* named = types.find(type.name);
    Program* alias = named && named != &type ? &programs.layout_of(*named) : nullptr;
    layout.being_written = true;
    if (alias) alias->being_written = true;
    replay(layout, programs, sink);
    if (alias) alias->being_written = false;
}

void describe_into_text(const InterfaceTypes& types, Step first, DescriptionStack& stack,
                        std::string& out) {
    Programs programs(types, stack);
    Program program = compile(types, first);
    TextSink sink{out};
    replay(program, programs, sink);
}

}  // namespace

void describe_type(const InterfaceTypes& types, const FacadeType& type, DescriptionStack& stack,
                   std::string& out) {
    describe_into_text(types, Describe{&type}, stack, out);
}

void describe_type_reference(const InterfaceTypes& types, std::string_view name,
                             DescriptionStack& stack, std::string& out) {
    describe_into_text(types, Reference{name}, stack, out);
}

void describe_type_layout(const InterfaceTypes& types, const TypeDecl& type,
                          DescriptionStack& stack, std::string& out) {
    Programs programs(types, stack);
    TextSink sink{out};
    replay_layout(type, types, programs, sink);
}

std::map<std::string, std::string, std::less<>> layout_fingerprints(std::span<const TypeDecl> types,
                                                                    std::string_view lean_version) {
    const InterfaceTypes by_name(types);
    const DescriptionStack empty_stack;
    Programs programs(by_name, empty_stack);
    std::map<std::string, std::string, std::less<>> fingerprints;
    for (const TypeDecl& type : types) {
        platform::Sha256 digest;
        {
            DigestSink sink(digest);
            sink.append(kLayoutLabel);
            sink.append("\nlean ");
            sink.append(lean_version);
            sink.append("\n");
            replay_layout(type, by_name, programs, sink);
        }
        fingerprints.insert_or_assign(type.name, digest.finish_hex());
    }
    return fingerprints;
}

}  // namespace vorpa::codegen::assurance
