#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bir/box.h"
#include "bir/ir_type.h"
#include "bir/list.h"
#include "bir/text.h"
#include "platform/cbor/decoder.h"

// The code of a compiled function: blocks of statements, each closed by a terminator.
// Records own their members (a Box, a List and a Text too) and compare member by member.
// Enumerations hold their variant in `kind`; the variant structs have no default member
// initialisers (the enclosing std::variant could not see them), so build them with {}. Each
// type reads itself in place from CBOR with read_cbor (cbor::read<T> gives the value or the
// decode error); kMessageName is how decode errors refer to it.

namespace vorpa::bir {

namespace cbor = platform::cbor;

struct Param {
    std::uint32_t var = 0;
    IrType ty{};
    bool borrow = false;  // the caller keeps its reference

    bool operator==(const Param&) const = default;
    static constexpr std::string_view kMessageName = "struct Param";
    static bool read_cbor(cbor::Decoder& decoder, Param& out);
};

struct Arg {
    struct Var {
        std::uint32_t index;
        bool operator==(const Var&) const = default;
    };
    struct Erased {
        bool operator==(const Erased&) const = default;
    };
    std::variant<Var, Erased> kind;

    bool operator==(const Arg&) const = default;
    static constexpr std::string_view kMessageName = "enum Arg";
    static bool read_cbor(cbor::Decoder& decoder, Arg& out);
};

struct Literal {
    // A natural number in decimal, held as read; the validator judges it.
    struct Num {
        std::string value;
        bool operator==(const Num&) const = default;
    };
    struct Str {
        std::string value;
        bool operator==(const Str&) const = default;
    };
    std::variant<Num, Str> kind;

    bool operator==(const Literal&) const = default;
    static constexpr std::string_view kMessageName = "enum Literal";
    static bool read_cbor(cbor::Decoder& decoder, Literal& out);
};

struct CtorInfo {
    Text name;
    std::uint32_t tag = 0;
    std::uint32_t size = 0;   // object fields
    std::uint32_t usize = 0;  // usize fields
    std::uint32_t ssize = 0;  // bytes of other scalar fields

    bool operator==(const CtorInfo&) const = default;
    static constexpr std::string_view kMessageName = "struct CtorInfo";
    static bool read_cbor(cbor::Decoder& decoder, CtorInfo& out);
};

struct Expr {
    struct Ctor {
        bir::Box<CtorInfo> info;  // kept out of line: most expressions are smaller
        List<Arg> args;
        bool operator==(const Ctor&) const = default;
    };
    struct Reset {
        std::uint32_t fields;
        std::uint32_t var;
        bool operator==(const Reset&) const = default;
    };
    struct Reuse {
        std::uint32_t var;
        bir::Box<CtorInfo> info;  // kept out of line: most expressions are smaller
        bool update_header;
        List<Arg> args;
        bool operator==(const Reuse&) const = default;
    };
    struct Proj {
        std::uint32_t index;
        std::uint32_t var;
        bool operator==(const Proj&) const = default;
    };
    struct Uproj {
        std::uint32_t index;
        std::uint32_t var;
        bool operator==(const Uproj&) const = default;
    };
    struct Sproj {
        std::uint32_t fields;
        std::uint32_t offset;
        std::uint32_t var;
        bool operator==(const Sproj&) const = default;
    };
    struct Fap {
        Text function;
        List<Arg> args;
        bool operator==(const Fap&) const = default;
    };
    struct Pap {
        Text function;
        List<Arg> args;
        bool operator==(const Pap&) const = default;
    };
    struct Ap {
        std::uint32_t var;
        List<Arg> args;
        bool operator==(const Ap&) const = default;
    };
    struct Box {
        IrType ty;
        std::uint32_t var;
        bool operator==(const Box&) const = default;
    };
    struct Unbox {
        std::uint32_t var;
        bool operator==(const Unbox&) const = default;
    };
    struct Lit {
        Literal literal;
        bool operator==(const Lit&) const = default;
    };
    struct IsShared {
        std::uint32_t var;
        bool operator==(const IsShared&) const = default;
    };
    std::variant<Ctor, Reset, Reuse, Proj, Uproj, Sproj, Fap, Pap, Ap, Box, Unbox, Lit, IsShared>
        kind;

    bool operator==(const Expr&) const = default;
    static constexpr std::string_view kMessageName = "enum Expr";
    static bool read_cbor(cbor::Decoder& decoder, Expr& out);
};

struct Alt;
struct Stmt;

struct Terminator {
    struct Case {
        Text type_name;
        std::uint32_t var;
        IrType var_ty;
        List<Alt> alts;
        bool operator==(const Case&) const = default;
    };
    struct Ret {
        Arg arg;
        bool operator==(const Ret&) const = default;
    };
    struct Jmp {
        std::uint32_t id;
        List<Arg> args;
        bool operator==(const Jmp&) const = default;
    };
    struct Unreachable {
        bool operator==(const Unreachable&) const = default;
    };
    std::variant<Case, Ret, Jmp, Unreachable> kind;

    bool operator==(const Terminator&) const = default;
    static constexpr std::string_view kMessageName = "enum Terminator";
    static bool read_cbor(cbor::Decoder& decoder, Terminator& out);
};

struct Block {
    List<Stmt> stmts;
    Terminator terminator;

    bool operator==(const Block&) const = default;
    static constexpr std::string_view kMessageName = "struct Block";
    static bool read_cbor(cbor::Decoder& decoder, Block& out);
};

struct Alt {
    struct Ctor {
        CtorInfo info;
        Block body;
        bool operator==(const Ctor&) const = default;
    };
    struct Default {
        Block body;
        bool operator==(const Default&) const = default;
    };
    std::variant<Ctor, Default> kind;

    bool operator==(const Alt&) const = default;
    static constexpr std::string_view kMessageName = "enum Alt";
    static bool read_cbor(cbor::Decoder& decoder, Alt& out);
};

struct Stmt {
    struct Let {
        std::uint32_t var;
        IrType ty;
        // Kept out of line: inline, it would make every statement as large as the largest
        // expression, where most statements are increments and decrements of a few bytes.
        bir::Box<Expr> expr;
        bool operator==(const Let&) const = default;
    };
    struct Join {
        std::uint32_t id;
        List<Param> params;
        bir::Box<Block> body;  // kept out of line: most statements are smaller
        bool operator==(const Join&) const = default;
    };
    struct Set {
        std::uint32_t var;
        std::uint32_t index;
        Arg arg;
        bool operator==(const Set&) const = default;
    };
    struct SetTag {
        std::uint32_t var;
        std::uint32_t tag;
        bool operator==(const SetTag&) const = default;
    };
    struct Uset {
        std::uint32_t var;
        std::uint32_t index;
        std::uint32_t value;
        bool operator==(const Uset&) const = default;
    };
    struct Sset {
        std::uint32_t var;
        std::uint32_t index;
        std::uint32_t offset;
        std::uint32_t value;
        IrType ty;
        bool operator==(const Sset&) const = default;
    };
    struct Inc {
        std::uint32_t var;
        std::uint32_t count;
        bool checked;     // the variable may hold a boxed scalar
        bool persistent;  // a persistent object, whose count never changes
        bool operator==(const Inc&) const = default;
    };
    struct Dec {
        std::uint32_t var;
        std::uint32_t count;
        bool checked;
        bool persistent;
        bool operator==(const Dec&) const = default;
    };
    struct Del {
        std::uint32_t var;
        bool operator==(const Del&) const = default;
    };
    std::variant<Let, Join, Set, SetTag, Uset, Sset, Inc, Dec, Del> kind;

    bool operator==(const Stmt&) const = default;
    static constexpr std::string_view kMessageName = "enum Stmt";
    static bool read_cbor(cbor::Decoder& decoder, Stmt& out);
};

}  // namespace vorpa::bir
