// Prints the runtime's error translations as lines for error_numbers_oracle.py to check:
//   errno <system errno> <error number> <C runtime errno>
//   eai <getaddrinfo code> <error number>       (EAI_SYSTEM read with errno EIO)
//   code <error number> <file|-> <constructor> <number> <message> <file|->
// Fields are separated by tabs.

#include <cerrno>
#include <cstdio>
#include <string>

#include "runtime/io/error_numbers.h"
#include "runtime/io/io_result.h"
#include "runtime/values/string.h"
#include "tests/runtime/stub_exports.h"

using namespace vorpa::runtime;
using vorpa::test::ExportCall;
using vorpa::test::stub_export_calls;

namespace {

void print_call(const ExportCall& call) {
    std::printf("\t%s\t%u\t%s\t%s\n", call.symbol.c_str(), call.number.value_or(0),
                call.message.c_str(), call.file ? call.file->c_str() : "-");
}

const ExportCall& last_call(vorpa_obj error) {
    vorpa_dec(error);
    return stub_export_calls().back();
}

}  // namespace

int main() {
    vorpa::test::register_stub_exports();
    for (int e = 0; e <= 200; ++e) {
        std::printf("errno\t%d\t%d\t%d\n", e, uv_code_from_errno(e), crt_errno_from_errno(e));
    }
    for (int code = -200; code <= 0; ++code) {
        std::printf("eai\t%d\t%d\n", code, uv_code_from_lookup_error(code, EIO));
    }
    const std::string name = "dir/file";
    vorpa_obj file = mk_string_object(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    for (int32_t code = -4095; code <= -3000; ++code) {
        for (bool with_file : {false, true}) {
            std::printf("code\t%d\t%s", code, with_file ? name.c_str() : "-");
            print_call(last_call(io_error_from_uv(code, with_file, file)));
        }
    }
    vorpa_dec(file);
    return 0;
}
