// libFuzzer target: any bytes given to the wire decoders of type tables, type expressions,
// result descriptions and host signatures give a value or a WireError, never a crash, a leak
// or a read outside the input. What decodes is written back to the very same bytes (built
// with VORPA_FUZZ; see README).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/wire/codec_support.h"
#include "runtime/wire/host_signature.h"
#include "runtime/wire/type_table.h"

namespace {

using namespace vorpa::wire;

// Decoding then encoding gives back the input, and decoding that gives an equal value.
template <class T, class Decode, class Encode>
bool round_trips(const uint8_t* data, size_t size, Decode decode, Encode encode) {
    Result<T> decoded = decode(data, size);
    if (!decoded) return !decoded.error().message.empty();
    const Bytes again = encode(*decoded);
    if (again != Bytes(data, data + size)) return false;
    Result<T> redecoded = decode(again.data(), again.size());
    return redecoded && *redecoded == *decoded;
}

Bytes encode_type(const Type& type) {
    Bytes out;
    type.encode(out);
    return out;
}

Bytes encode_returns(const Returns& returns) {
    Bytes out;
    returns.encode(out);
    return out;
}

Bytes encode_table(const TypeTable& table) {
    return table.encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the decoder.
    const uint8_t* input = data + 1;
    const size_t length = size - 1;
    bool held = true;
    switch (data[0] % 4) {
        case 0:
            held = round_trips<TypeTable>(input, length, TypeTable::decode, encode_table);
            break;
        case 1:
            held = round_trips<Type>(input, length, parse_type_bytes, encode_type);
            break;
        case 2:
            held = round_trips<Returns>(input, length, parse_returns_bytes, encode_returns);
            break;
        default:
            held = round_trips<HostSignature>(input, length, HostSignature::decode,
                                              encode_host_signature);
            break;
    }
    if (!held) std::abort();
    return 0;
}
