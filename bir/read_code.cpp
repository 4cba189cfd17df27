// Reading the code of a function: blocks, statements, terminators and expressions.

#include "bir/code.h"

namespace vorpa::bir {
namespace {

using cbor::field;
using cbor::record_schema;

// Each field pairs a member with the key it is read under, so renaming a C++ member leaves the
// input format alone, while changing a key string changes which input is accepted.
constexpr auto kParam =
    record_schema<Param>("struct Param", field<&Param::var>("var"), field<&Param::ty>("ty"),
                         field<&Param::borrow>("borrow"));

// The tag and size read here feed the validation rules: check_tag bounds the tag, and a ctor or
// reuse expression must supply exactly size arguments.
constexpr auto kCtorInfo =
    record_schema<CtorInfo>("struct CtorInfo", field<&CtorInfo::name>("name"),
                            field<&CtorInfo::tag>("tag"), field<&CtorInfo::size>("size"),
                            field<&CtorInfo::usize>("usize"), field<&CtorInfo::ssize>("ssize"));

constexpr auto kBlock = record_schema<Block>("struct Block", field<&Block::stmts>("stmts"),
                                             field<&Block::terminator>("terminator"));

// An argument is either "var", whose payload is read straight into Arg::Var::index rather than as
// a record, or "erased", which carries no payload.
constexpr auto kArg = cbor::enum_schema<Arg>(cbor::value_variant<Arg, &Arg::Var::index>("var"),
                                             cbor::unit_variant<Arg, Arg::Erased>("erased"));

// Both literal kinds keep their payload as read; a number stays decimal text, which check_number
// later requires to be canonical and within the range of the bound type.
constexpr auto kLiteral =
    cbor::enum_schema<Literal>(cbor::value_variant<Literal, &Literal::Num::value>("num"),
                               cbor::value_variant<Literal, &Literal::Str::value>("str"));

// Expressions.

constexpr auto kExprCtor =
    record_schema<Expr::Ctor>("struct variant Expr::Ctor", field<&Expr::Ctor::info>("info"),
                              field<&Expr::Ctor::args>("args"));
// Reset names the variable whose object it works on; the validator requires only that this
// variable be an object and that the result be bound as one.
constexpr auto kExprReset =
    record_schema<Expr::Reset>("struct variant Expr::Reset", field<&Expr::Reset::fields>("fields"),
                               field<&Expr::Reset::var>("var"));
// Reuse carries the CtorInfo of the object it builds, and its args count is checked against that
// info's size, as for ctor.
constexpr auto kExprReuse = record_schema<Expr::Reuse>(
    "struct variant Expr::Reuse", field<&Expr::Reuse::var>("var"),
    field<&Expr::Reuse::info>("info"), field<&Expr::Reuse::update_header>("update_header"),
    field<&Expr::Reuse::args>("args"));
constexpr auto kExprProj =
    record_schema<Expr::Proj>("struct variant Expr::Proj", field<&Expr::Proj::index>("index"),
                              field<&Expr::Proj::var>("var"));
constexpr auto kExprUproj =
    record_schema<Expr::Uproj>("struct variant Expr::Uproj", field<&Expr::Uproj::index>("index"),
                               field<&Expr::Uproj::var>("var"));
// Unlike proj and uproj, this projection is located by both fields and offset; the validator
// checks only the variable and the bound type.
constexpr auto kExprSproj = record_schema<Expr::Sproj>(
    "struct variant Expr::Sproj", field<&Expr::Sproj::fields>("fields"),
    field<&Expr::Sproj::offset>("offset"), field<&Expr::Sproj::var>("var"));
// The function is a declaration name, which check_call looks up to check the argument count, the
// argument types and the result type.
constexpr auto kExprFap =
    record_schema<Expr::Fap>("struct variant Expr::Fap", field<&Expr::Fap::function>("function"),
                             field<&Expr::Fap::args>("args"));
// Pap has the same shape as fap, but check_closure requires it to fix fewer arguments than the
// callee takes.
constexpr auto kExprPap =
    record_schema<Expr::Pap>("struct variant Expr::Pap", field<&Expr::Pap::function>("function"),
                             field<&Expr::Pap::args>("args"));
constexpr auto kExprAp = record_schema<Expr::Ap>(
    "struct variant Expr::Ap", field<&Expr::Ap::var>("var"), field<&Expr::Ap::args>("args"));
constexpr auto kExprBox = record_schema<Expr::Box>(
    "struct variant Expr::Box", field<&Expr::Box::ty>("ty"), field<&Expr::Box::var>("var"));
constexpr auto kExprUnbox =
    record_schema<Expr::Unbox>("struct variant Expr::Unbox", field<&Expr::Unbox::var>("var"));
// An isShared expression must be bound as UInt8 and test an object variable.
constexpr auto kExprIsShared = record_schema<Expr::IsShared>("struct variant Expr::IsShared",
                                                             field<&Expr::IsShared::var>("var"));

// Every record_variant takes its schema as a template argument, so each of those schemas must be
// defined above this one; "lit" alone is a value_variant, its payload read straight into
// Expr::Lit::literal.
constexpr auto kExpr = cbor::enum_schema<Expr>(
    cbor::record_variant<Expr, kExprCtor>("ctor"), cbor::record_variant<Expr, kExprReset>("reset"),
    cbor::record_variant<Expr, kExprReuse>("reuse"), cbor::record_variant<Expr, kExprProj>("proj"),
    cbor::record_variant<Expr, kExprUproj>("uproj"),
    cbor::record_variant<Expr, kExprSproj>("sproj"), cbor::record_variant<Expr, kExprFap>("fap"),
    cbor::record_variant<Expr, kExprPap>("pap"), cbor::record_variant<Expr, kExprAp>("ap"),
    cbor::record_variant<Expr, kExprBox>("box"), cbor::record_variant<Expr, kExprUnbox>("unbox"),
    cbor::value_variant<Expr, &Expr::Lit::literal>("lit"),
    cbor::record_variant<Expr, kExprIsShared>("is_shared"));

// Terminators and alternatives.

constexpr auto kCase = record_schema<Terminator::Case>(
    "struct variant Terminator::Case", field<&Terminator::Case::type_name>("type_name"),
    field<&Terminator::Case::var>("var"), field<&Terminator::Case::var_ty>("var_ty"),
    field<&Terminator::Case::alts>("alts"));
// The ret payload is a record with the single key "arg", not a bare argument like the "var"
// payload of Arg.
constexpr auto kRet = record_schema<Terminator::Ret>("struct variant Terminator::Ret",
                                                     field<&Terminator::Ret::arg>("arg"));
// The id names a join point of an enclosing block; check_jump matches args against that join
// point's params.
constexpr auto kJmp = record_schema<Terminator::Jmp>("struct variant Terminator::Jmp",
                                                     field<&Terminator::Jmp::id>("id"),
                                                     field<&Terminator::Jmp::args>("args"));

constexpr auto kTerminator = cbor::enum_schema<Terminator>(
    cbor::record_variant<Terminator, kCase>("case"), cbor::record_variant<Terminator, kRet>("ret"),
    cbor::record_variant<Terminator, kJmp>("jmp"),
    cbor::unit_variant<Terminator, Terminator::Unreachable>("unreachable"));

// The info of a ctor alternative is held by value, and check_case uses its tag to find two
// alternatives for one constructor.
constexpr auto kAltCtor = record_schema<Alt::Ctor>(
    "struct variant Alt::Ctor", field<&Alt::Ctor::info>("info"), field<&Alt::Ctor::body>("body"));
constexpr auto kAltDefault =
    record_schema<Alt::Default>("struct variant Alt::Default", field<&Alt::Default::body>("body"));

constexpr auto kAlt = cbor::enum_schema<Alt>(cbor::record_variant<Alt, kAltCtor>("ctor"),
                                             cbor::record_variant<Alt, kAltDefault>("default"));

// Statements.

constexpr auto kLet =
    record_schema<Stmt::Let>("struct variant Stmt::Let", field<&Stmt::Let::var>("var"),
                             field<&Stmt::Let::ty>("ty"), field<&Stmt::Let::expr>("expr"));
// A join binds id as a join point and its params as variables that only its body sees.
constexpr auto kJoin = record_schema<Stmt::Join>(
    "struct variant Stmt::Join", field<&Stmt::Join::id>("id"), field<&Stmt::Join::params>("params"),
    field<&Stmt::Join::body>("body"));
constexpr auto kSet =
    record_schema<Stmt::Set>("struct variant Stmt::Set", field<&Stmt::Set::var>("var"),
                             field<&Stmt::Set::index>("index"), field<&Stmt::Set::arg>("arg"));
constexpr auto kSetTag =
    record_schema<Stmt::SetTag>("struct variant Stmt::SetTag", field<&Stmt::SetTag::var>("var"),
                                field<&Stmt::SetTag::tag>("tag"));
// The value is a variable index, not an Arg, so it can never be erased; the validator wraps it in
// Arg::Var to check that it is a USize in scope.
constexpr auto kUset = record_schema<Stmt::Uset>(
    "struct variant Stmt::Uset", field<&Stmt::Uset::var>("var"), field<&Stmt::Uset::index>("index"),
    field<&Stmt::Uset::value>("value"));
// The ty says what scalar is stored; the value variable must agree with it, and it may not be
// USize.
constexpr auto kSset = record_schema<Stmt::Sset>(
    "struct variant Stmt::Sset", field<&Stmt::Sset::var>("var"), field<&Stmt::Sset::index>("index"),
    field<&Stmt::Sset::offset>("offset"), field<&Stmt::Sset::value>("value"),
    field<&Stmt::Sset::ty>("ty"));
// Inc and Dec read the same four keys but are checked differently: inc rejects a count of zero,
// dec any count other than one.
constexpr auto kInc = record_schema<Stmt::Inc>(
    "struct variant Stmt::Inc", field<&Stmt::Inc::var>("var"), field<&Stmt::Inc::count>("count"),
    field<&Stmt::Inc::checked>("checked"), field<&Stmt::Inc::persistent>("persistent"));
constexpr auto kDec = record_schema<Stmt::Dec>(
    "struct variant Stmt::Dec", field<&Stmt::Dec::var>("var"), field<&Stmt::Dec::count>("count"),
    field<&Stmt::Dec::checked>("checked"), field<&Stmt::Dec::persistent>("persistent"));
constexpr auto kDel =
    record_schema<Stmt::Del>("struct variant Stmt::Del", field<&Stmt::Del::var>("var"));

// Only "let" and "join" bind names; check_statement ignores them and check_block handles them.
constexpr auto kStmt = cbor::enum_schema<Stmt>(
    cbor::record_variant<Stmt, kLet>("let"), cbor::record_variant<Stmt, kJoin>("join"),
    cbor::record_variant<Stmt, kSet>("set"), cbor::record_variant<Stmt, kSetTag>("set_tag"),
    cbor::record_variant<Stmt, kUset>("uset"), cbor::record_variant<Stmt, kSset>("sset"),
    cbor::record_variant<Stmt, kInc>("inc"), cbor::record_variant<Stmt, kDec>("dec"),
    cbor::record_variant<Stmt, kDel>("del"));

}  // namespace

// Each read_cbor is the entry point for its type and returns the schema reader's success flag,
// false when the input does not match.
bool Param::read_cbor(cbor::Decoder& decoder, Param& out) {
    return cbor::read_record<kParam>(decoder, out);
}

bool Arg::read_cbor(cbor::Decoder& decoder, Arg& out) {
    return cbor::read_enum<kArg>(decoder, out);
}

bool Literal::read_cbor(cbor::Decoder& decoder, Literal& out) {
    return cbor::read_enum<kLiteral>(decoder, out);
}

bool CtorInfo::read_cbor(cbor::Decoder& decoder, CtorInfo& out) {
    return cbor::read_record<kCtorInfo>(decoder, out);
}

// Expressions, statements, blocks and terminators nest through their fields, so each of these
// readers may be reached while another is reading.
bool Expr::read_cbor(cbor::Decoder& decoder, Expr& out) {
    return cbor::read_enum<kExpr>(decoder, out);
}

bool Terminator::read_cbor(cbor::Decoder& decoder, Terminator& out) {
    return cbor::read_enum<kTerminator>(decoder, out);
}

bool Block::read_cbor(cbor::Decoder& decoder, Block& out) {
    return cbor::read_record<kBlock>(decoder, out);
}

bool Alt::read_cbor(cbor::Decoder& decoder, Alt& out) {
    return cbor::read_enum<kAlt>(decoder, out);
}

bool Stmt::read_cbor(cbor::Decoder& decoder, Stmt& out) {
    return cbor::read_enum<kStmt>(decoder, out);
}

}  // namespace vorpa::bir
