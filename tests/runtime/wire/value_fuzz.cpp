// libFuzzer target: any bytes decoded as a value of one of a set of types give an object or a
// WireError, never a crash, a leak or a read outside the input; a decoded value without
// handles encodes back to exactly the bytes it was read from (built with VORPA_FUZZ; see
// README).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/wire/reader.h"
#include "runtime/wire/value_codec.h"
#include "tests/runtime/wire/codec_tables.h"

namespace {

using namespace vorpa::wire;

struct FuzzType {
    Type type;
    bool round_trips;  // false where handles are made anew on the way back
};

std::vector<FuzzType> fuzz_types() {
    const Type nat = Type::simple(TypeTag::Nat);
    const Type str = Type::simple(TypeTag::String);
    return {
        {Type::list(Type::prod(nat, Type::simple(TypeTag::Int))), true},
        {Type::array(Type::option(str)), true},
        {Type::except(Type::simple(TypeTag::FloatArray), Type::simple(TypeTag::ByteArray)), true},
        {Type::prod(Type::simple(TypeTag::Char), Type::simple(TypeTag::Bool)), true},
        {Type::inductive(test::kMyList, {Type::inductive(test::kShape, {})}), true},
        {Type::array(Type::inductive(test::kMixed, {})), true},
        {Type::list(Type::list(Type::simple(TypeTag::Unit))), true},
        {Type::option(Type::function({nat}, nat)), false},
    };
}

int32_t unused_dispatch(uint64_t, const uint8_t*, size_t, vorpa_buffer*) {
    std::abort();  // the fuzzer never applies a host function
}

void ignore_ref(uint64_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TypeTable table = test::codec_type_table();
    static const std::vector<FuzzType> types = fuzz_types();
    static const bool host = (vorpa_set_host(unused_dispatch, ignore_ref, ignore_ref), true);
    (void)host;
    if (size == 0) return 0;
    const FuzzType& chosen = types[data[0] % types.size()];
    WireReader reader(data + 1, size - 1);
    Result<vorpa_obj> value = decode_value(table, chosen.type, reader, false);
    if (!value) {
        if (value.error().message.empty()) std::abort();
        return 0;
    }
    Bytes again;
    encode_value(table, chosen.type, *value, again);
    vorpa_dec(*value);
    if (chosen.round_trips && again != Bytes(data + 1, data + 1 + reader.position())) std::abort();
    if (!chosen.round_trips && again.size() == 10) {
        // some (kind 0, the closure's new handle): end it, so the table does not grow.
        uint64_t handle = 0;
        for (int i = 9; i >= 2; --i)
            handle = handle << 8 | again[i];
        vorpa_handle_release(handle);
    }
    return 0;
}
