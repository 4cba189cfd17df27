// Reading and checking a program's type table and its type expressions, beside writing the
// same bytes, which is the baseline: a table is read once per program run, a type expression
// once per boundary call.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/wire/codec_support.h"
#include "runtime/wire/type_table.h"

namespace {

using namespace vorpa::wire;

// A type expression of a realistic interface: a function over containers of declared types.
Type interface_type(uint32_t declaration) {
    const Type element = Type::inductive(declaration, {Type::simple(TypeTag::String)});
    return Type::function({Type::list(Type::prod(element, Type::simple(TypeTag::Nat))),
                           Type::option(Type::array(Type::simple(TypeTag::Float)))},
                          Type::except(Type::simple(TypeTag::String), element));
}

// Declarations with one type parameter, three constructors each of four fields of every kind.
TypeTable interface_table(uint32_t count) {
    TypeTable table;
    for (uint32_t d = 0; d < count; ++d) {
        TypeDecl decl;
        decl.name = "Interface.Decl" + std::to_string(d);
        decl.params = 1;
        for (uint32_t c = 0; c < 3; ++c) {
            Ctor ctor{decl.name + ".ctor" + std::to_string(c), c, 2, 1, 8, {}};
            ctor.fields.push_back({"a", FieldKind::object(0), Type::param(0)});
            ctor.fields.push_back({"b", FieldKind::object(1), interface_type(d)});
            ctor.fields.push_back({"c", FieldKind::usize(2), Type::simple(TypeTag::USize)});
            ctor.fields.push_back(
                {"d", FieldKind::scalar(0, Repr::Float), Type::simple(TypeTag::Float)});
            decl.ctors.push_back(ctor);
        }
        table.types.push_back(decl);
    }
    return table;
}

void BM_TypeTableDecode(benchmark::State& state) {
    const Bytes bytes = interface_table(static_cast<uint32_t>(state.range(0))).encode();
    for (auto _ : state) {
        Result<TypeTable> table = TypeTable::decode(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TypeTableDecode)->Arg(10)->Arg(500);

void BM_TypeTableEncode(benchmark::State& state) {
    const TypeTable table = interface_table(static_cast<uint32_t>(state.range(0)));
    const size_t size = table.encode().size();
    for (auto _ : state) {
        Bytes bytes = table.encode();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TypeTableEncode)->Arg(10)->Arg(500);

void BM_TypeExpressionParse(benchmark::State& state) {
    Bytes bytes;
    interface_type(0).encode(bytes);
    for (auto _ : state) {
        Result<Type> type = parse_type_bytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(type);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TypeExpressionParse);

void BM_TypeExpressionEncode(benchmark::State& state) {
    const Type type = interface_type(0);
    Bytes bytes;
    for (auto _ : state) {
        bytes.clear();
        type.encode(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TypeExpressionEncode);

}  // namespace

BENCHMARK_MAIN();
