#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bir/code.h"

// A Bridge IR program: its modules and the compiled declarations it can reach. Names are
// Lean names in their escaped text form. The reader checks the shape only; the validator
// judges versions, order, scopes and the other invariants.

namespace vorpa::bir {

struct Initializer {
    // `initialize do ...`: the declaration is an IO action run for its effects.
    struct Io {
        std::string decl;
        bool operator==(const Io&) const = default;
    };
    // `initialize x : T ← act`: `decl` holds the value produced by running `init_fn`.
    struct Value {
        std::string decl;
        std::string init_fn;
        bool operator==(const Value&) const = default;
    };
    std::variant<Io, Value> kind;

    bool operator==(const Initializer&) const = default;
    static constexpr std::string_view kMessageName = "enum Initializer";
    static bool read_cbor(cbor::Decoder& decoder, Initializer& out);
};

struct ExternEntry {
    struct Adhoc {
        std::string backend;
        bool operator==(const Adhoc&) const = default;
    };
    struct Inline {
        std::string backend;
        std::string pattern;
        bool operator==(const Inline&) const = default;
    };
    struct Standard {
        std::string backend;
        std::string symbol;
        bool operator==(const Standard&) const = default;
    };
    struct Opaque {
        bool operator==(const Opaque&) const = default;
    };
    std::variant<Adhoc, Inline, Standard, Opaque> kind;

    bool operator==(const ExternEntry&) const = default;
    static constexpr std::string_view kMessageName = "enum ExternEntry";
    static bool read_cbor(cbor::Decoder& decoder, ExternEntry& out);
};

// Whether the list holds an entry equal to `entry`: the same variant with the same texts.
bool contains_extern_entry(const ExternEntry& entry, const List<ExternEntry>& entries);

struct Body {
    struct Function {
        Block block;
        bool operator==(const Function&) const = default;
    };
    struct Extern {
        List<ExternEntry> entries;
        ExternEntry selected;  // the entry that Lean's C back end uses
        // The definition that provides the selected standard entry's symbol, if any.
        std::optional<std::string> exported_by;
        bool operator==(const Extern&) const = default;
    };
    std::variant<Function, Extern> kind;

    bool operator==(const Body&) const = default;
    static constexpr std::string_view kMessageName = "enum Body";
    static bool read_cbor(cbor::Decoder& decoder, Body& out);
};

struct Declaration {
    std::string name;
    std::string module;
    // The longest prefix of `name` that is a constant of the Lean environment.
    std::optional<std::string> origin;
    List<Param> params;
    IrType result{};
    Body body;

    bool operator==(const Declaration&) const = default;
    static constexpr std::string_view kMessageName = "struct Declaration";
    static bool read_cbor(cbor::Decoder& decoder, Declaration& out);
};

}  // namespace vorpa::bir

// A program's declarations, most of its bytes, are read on several threads when they are many.
template <>
struct vorpa::platform::cbor::Schema<vorpa::bir::List<vorpa::bir::Declaration>> {
    static bool read(Decoder& decoder, bir::List<bir::Declaration>& out);
};

namespace vorpa::bir {

struct Module {
    std::string name;
    std::vector<std::string> imports;
    List<Initializer> initializers;

    bool operator==(const Module&) const = default;
    static constexpr std::string_view kMessageName = "struct Module";
    static bool read_cbor(cbor::Decoder& decoder, Module& out);
};

// A program read from CBOR owns an arena that holds its nodes' lists and boxes, freed with
// the program (see bir/list.h). A copy holds its parts on the heap; a move takes the arena along.
struct Program {
    Program() = default;
    Program(std::uint32_t bir_version, List<Module> modules, List<Declaration> declarations)
        : bir_version(bir_version),
          modules(std::move(modules)),
          declarations(std::move(declarations)) {}
    Program(const Program& other)
        : bir_version(other.bir_version),
          modules(other.modules),
          declarations(other.declarations) {}
    Program(Program&&) noexcept = default;
    Program& operator=(const Program& other) {
        Program copy(other);
        swap(copy);
        return *this;
    }
    // The parts that go are destroyed before the arena that holds them.
    Program& operator=(Program&& other) noexcept {
        Program taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~Program() = default;

  private:
    // First, so that it outlives the lists it holds.
    std::unique_ptr<platform::Arena> arena_;

  public:
    std::uint32_t bir_version = 0;
    List<Module> modules;
    List<Declaration> declarations;  // in strictly increasing order of name

    bool operator==(const Program& other) const {
        return bir_version == other.bir_version && modules == other.modules &&
               declarations == other.declarations;
    }

    // The declaration named `name` (compared byte for byte), found by binary search over the
    // sorted list; of several with that name, the last. Null when there is none.
    const Declaration* declaration(std::string_view name) const;

    static constexpr std::string_view kMessageName = "struct Program";
    // Reads a program. Deep programs recurse deeply: read, compare and free them on the
    // pipeline thread.
    static cbor::Result<Program> read_cbor(cbor::Decoder& decoder);
    static bool read_cbor(cbor::Decoder& decoder, Program& out);

  private:
    void swap(Program& other) noexcept {
        std::swap(arena_, other.arena_);
        std::swap(bir_version, other.bir_version);
        modules.swap(other.modules);
        declarations.swap(other.declarations);
    }
};

}  // namespace vorpa::bir
