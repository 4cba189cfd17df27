/*
 * Reads the worker's response. The schemas here cover the toolchain, the success record and the
 * outcome that wraps it, and Response's readers tie them together. A Response holds the toolchain,
 * the diagnostics and an Outcome. A successful Outcome holds a boxed Success, which gathers the
 * records from the neighbouring headers. Outcome::success lets callers reach that Success without
 * matching on the variant themselves.
 */
#include "driver/records/response.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

constexpr auto kWorkerToolchain = record_schema<WorkerToolchain>(
    "struct WorkerToolchain", field<&WorkerToolchain::lean_version>("lean_version"),
    field<&WorkerToolchain::lean_githash>("lean_githash"),
    field<&WorkerToolchain::adapter_version>("adapter_version"),
    field<&WorkerToolchain::bir_version>("bir_version"));

constexpr auto kSuccess = record_schema<Success>(
    "struct Success", field<&Success::root_modules>("root_modules"),
    field<&Success::oracle>("oracle"), field<&Success::module_graph>("module_graph"),
    field<&Success::input_files>("input_files"), field<&Success::bir>("bir"),
    field<&Success::extern_requirements>("extern_requirements"),
    field<&Success::source_metadata>("source_metadata"), field<&Success::interface>("interface"),
    field<&Success::entry_point>("entry_point"),
    field<&Success::runtime_exports>("runtime_exports"), field<&Success::assurance>("assurance"));

// An outcome is either success, whose value is the Success record, or failure, which has no
// content. These two words are the keys.
constexpr auto kOutcome = cbor::enum_schema<Outcome>(
    cbor::value_variant<Outcome, &Outcome::Succeeded::success>("success"),
    cbor::unit_variant<Outcome, Outcome::Failed>("failure"));

constexpr auto kResponse = record_schema<Response>(
    "struct Response", field<&Response::protocol_version>("protocol_version"),
    field<&Response::toolchain>("toolchain"), field<&Response::diagnostics>("diagnostics"),
    field<&Response::outcome>("outcome"));

}  // namespace

bool WorkerToolchain::read_cbor(cbor::Decoder& decoder, WorkerToolchain& out) {
    return cbor::read_record<kWorkerToolchain>(decoder, out);
}

bool Success::read_cbor(cbor::Decoder& decoder, Success& out) {
    return cbor::read_record<kSuccess>(decoder, out);
}

// get_if gives null unless kind holds Succeeded. Otherwise the box is dereferenced and the address
// of its Success is returned, and that Success stays owned by this Outcome.
const Success* Outcome::success() const {
    const auto* succeeded = std::get_if<Succeeded>(&kind);
    return succeeded ? &*succeeded->success : nullptr;
}

bool Outcome::read_cbor(cbor::Decoder& decoder, Outcome& out) {
    return cbor::read_enum<kOutcome>(decoder, out);
}

bool Response::read_cbor(cbor::Decoder& decoder, Response& out) {
    return cbor::read_record<kResponse>(decoder, out);
}

// Returns the value or the decode error through cbor::read, instead of filling in a Response the
// caller supplies.
cbor::Result<Response> Response::read_cbor(cbor::Decoder& decoder) {
    return cbor::read<Response>(decoder);
}

}  // namespace vorpa::driver
