/*
 * Reads an assurance document from JSON and rejects input whose rewritten form would have keys the
 * input lacks. from_json parses the text for document_from_value, which checks schema_version
 * alone, reads the whole document, then runs json_values_differ. Every record is read through a
 * constexpr member table whose entries, built by member<&Record::field>, pair a key and a nullable
 * flag with a read and a lacking function for that field, so read_record and lacking_record serve
 * all records. A record may arrive as an object or as an array of values in table order.
 */
#include "codegen/core/assurance/document_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::assurance {

namespace {

using platform::json::Number;
using platform::json::Value;

// The reason a read failed; nothing when it succeeded.
using Failure = std::optional<std::string>;

Failure wrong_kind(const Value& value, std::string_view wanted) {
    return platform::json::invalid_type_message(platform::json::describe(value), wanted);
}

// Every kind a member may have. Declared first: the record tables below reach them through
// templates, and texts and numbers have no namespace in which those would find them later.
Failure read(const Value& value, std::string& out);
Failure read(const Value& value, bool& out);
Failure read(const Value& value, std::uint32_t& out);
Failure read(const Value& value, FacilityForm& out);
Failure read(const Value& value, ClaimStatus& out);
Failure read(const Value& value, Position& out);
Failure read(const Value& value, Source& out);
Failure read(const Value& value, Provenance& out);
Failure read(const Value& value, Library& out);
Failure read(const Value& value, Specification& out);
Failure read(const Value& value, Operation& out);
Failure read(const Value& value, Facility& out);
Failure read(const Value& value, Assumption& out);
Failure read(const Value& value, EvidenceTrust& out);
Failure read(const Value& value, Claim& out);
Failure read(const Value& value, Role& out);
Failure read(const Value& value, Trust& out);
Failure read(const Value& value, ExportSummary& out);
Failure read(const Value& value, AssuranceDocument& out);

// The path of the value being compared, kept as steps and spelled out only for a reason.
using PathStep = std::variant<std::string_view, std::size_t>;
using Steps = std::vector<PathStep>;

// Whether the input lacks a key that the record, written back, would have (see
// json_values_differ), walked without writing the record back. Texts, numbers, booleans and
// enumerations have no keys.
template <class Scalar>
Failure lacking(const Value&, const Scalar&, Steps&) {
    return std::nullopt;
}
Failure lacking(const Value& input, const Position& record, Steps& steps);
Failure lacking(const Value& input, const Source& record, Steps& steps);
Failure lacking(const Value& input, const Provenance& record, Steps& steps);
Failure lacking(const Value& input, const Library& record, Steps& steps);
Failure lacking(const Value& input, const Specification& record, Steps& steps);
Failure lacking(const Value& input, const Operation& record, Steps& steps);
Failure lacking(const Value& input, const Facility& record, Steps& steps);
Failure lacking(const Value& input, const Assumption& record, Steps& steps);
Failure lacking(const Value& input, const EvidenceTrust& record, Steps& steps);
Failure lacking(const Value& input, const Claim& record, Steps& steps);
Failure lacking(const Value& input, const Role& record, Steps& steps);
Failure lacking(const Value& input, const Trust& record, Steps& steps);
Failure lacking(const Value& input, const ExportSummary& record, Steps& steps);
Failure lacking(const Value& input, const AssuranceDocument& record, Steps& steps);

// Null resets the optional; any other value is read into a fresh T and moved in only on success,
// so a failed read leaves out as it was.
template <class T>
Failure read(const Value& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return std::nullopt;
    }
    T present{};
    if (Failure failed = read(value, present)) return failed;
    out = std::move(present);
    return std::nullopt;
}

// Replaces out's contents; on failure out keeps the elements read so far, the failing one in its
// partly read state, and the first failing element's message is returned without its index.
template <class T>
Failure read(const Value& value, std::vector<T>& out) {
    const Value::Array* array = value.as_array();
    if (!array) return wrong_kind(value, "a sequence");
    out.clear();
    out.reserve(array->size());
    for (const Value& element : *array) {
        if (Failure failed = read(element, out.emplace_back())) return failed;
    }
    return std::nullopt;
}

// An absent value is written back as null, which has no keys.
template <class T>
Failure lacking(const Value& input, const std::optional<T>& value, Steps& steps) {
    return value ? lacking(input, *value, steps) : std::nullopt;
}

// Descends pairwise into the elements both sides have; after a successful read the sizes agree, so
// the minimum covers every element. Each index is pushed before descending and popped after, so on
// failure steps name that element. A non-array input passes.
template <class T>
Failure lacking(const Value& input, const std::vector<T>& values, Steps& steps) {
    const Value::Array* array = input.as_array();
    if (!array) return std::nullopt;
    const std::size_t shared = std::min(array->size(), values.size());
    for (std::size_t index = 0; index < shared; ++index) {
        steps.emplace_back(index);
        if (Failure failed = lacking((*array)[index], values[index], steps)) return failed;
        steps.pop_back();
    }
    return std::nullopt;
}

Failure read(const Value& value, std::string& out) {
    const std::string* text = value.as_string();
    if (!text) return wrong_kind(value, "a string");
    out = *text;
    return std::nullopt;
}

Failure read(const Value& value, bool& out) {
    const bool* b = value.as_bool();
    if (!b) return wrong_kind(value, "a boolean");
    out = *b;
    return std::nullopt;
}

// A number held as a double is reported as the wrong kind; an integer not held as uint64_t or
// above 4294967295 is an invalid value, so 4294967296 fails here although it is whole.
Failure read(const Value& value, std::uint32_t& out) {
    const Number* number = value.as_number();
    if (!number || std::holds_alternative<double>(number->value)) return wrong_kind(value, "u32");
    const auto* unsigned_value = std::get_if<std::uint64_t>(&number->value);
    if (!unsigned_value || *unsigned_value > std::numeric_limits<std::uint32_t>::max())
        return platform::json::invalid_value_message(platform::json::describe(value), "u32");
    out = static_cast<std::uint32_t>(*unsigned_value);
    return std::nullopt;
}

// A variant without content: its name, or an object whose one key is the name and whose
// value is null.
template <class Enum>
Failure read_enumeration(const Value& value, std::array<std::string_view, 2> names, Enum& out) {
    const std::string* name = value.as_string();
    const Value* content = nullptr;
    // An object must have exactly one key, whose name is then looked up and whose value must be
    // null: {"async": null} reads as index 1, {"async": 3} fails as not a unit, and {} or two keys
    // fail before any lookup.
    if (const Value::Object* object = value.as_object()) {
        if (object->size() != 1)
            return platform::json::invalid_value_message("map", "map with a single key");
        name = &object->begin()->first;
        content = &object->begin()->second;
    } else if (!name) {
        return wrong_kind(value, "string or map");
    }
    // Linear search: the position of the name in names becomes the enumerator value, so names must
    // list the variants in enumerator order.
    std::size_t index = 0;
    while (index < names.size() && names[index] != *name)
        ++index;
    if (index == names.size())
        return fmt::format("unknown variant `{}`, expected {}", *name,
                           platform::json::expected_names(names));
    if (content && !content->is_null()) return wrong_kind(*content, "unit");
    out = static_cast<Enum>(index);
    return std::nullopt;
}

Failure read(const Value& value, FacilityForm& out) {
    // The assertion ties the second name to the enumerator with value 1; the first name is cast
    // from index 0.
    static_assert(static_cast<int>(FacilityForm::Async) == 1);
    return read_enumeration(value, {"extern", "async"}, out);
}

Failure read(const Value& value, ClaimStatus& out) {
    // Same pairing as FacilityForm: "incomplete" must stay at index 1.
    static_assert(static_cast<int>(ClaimStatus::Incomplete) == 1);
    return read_enumeration(value, {"proved", "incomplete"}, out);
}

// One member of a record: its key, whether it may be null (exactly the members held as
// std::optional) and how its value is read into the record.
template <class Record>
struct Member {
    std::string_view key;
    bool nullable;
    Failure (*read)(const Value& value, Record& out);
    // Walks the same member of an already read record against the input value, for
    // json_values_differ.
    Failure (*lacking)(const Value& input, const Record& record, Steps& steps);
};

// Splits a pointer to data member into its record and member types; only that form is specialized,
// so member<> rejects anything else at compile time.
template <class>
struct FieldOf;
template <class Record, class Type>
struct FieldOf<Type Record::*> {
    using RecordType = Record;
    using MemberType = Type;
};

// True only for std::optional, and that alone makes a member nullable in read_record.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The lambdas capture nothing, so they convert to the function pointers in Member and the tables
// can be constexpr; overload resolution on the field's type picks which read and lacking each one
// calls.
template <auto field>
constexpr auto member(std::string_view key) {
    using Field = FieldOf<decltype(field)>;
    using Record = typename Field::RecordType;
    return Member<Record>{key, kIsOptional<typename Field::MemberType>,
                          [](const Value& value, Record& out) { return read(value, out.*field); },
                          [](const Value& input, const Record& record, Steps& steps) {
                              return lacking(input, record.*field, steps);
                          }};
}

// Lists every expected key in table order in the message.
template <class Record, std::size_t N>
Failure unknown_field(std::string_view key, const std::array<Member<Record>, N>& members) {
    std::array<std::string_view, N> keys;
    for (std::size_t i = 0; i < N; ++i)
        keys[i] = members[i].key;
    return fmt::format("unknown field `{}`, expected {}", key,
                       platform::json::expected_names(keys));
}

// A record from an object (keys visited in byte order, each read at once) or from an array of
// its members' values in member order.
template <class Record, std::size_t N>
Failure read_record(const Value& value, std::string_view name,
                    const std::array<Member<Record>, N>& members, Record& out) {
    // Each key is looked up linearly and read at once, so the first unknown key or bad value in
    // the object's key order is the failure reported; required keys are checked only after all
    // present keys were read. An absent nullable key leaves its field as it was and passes here;
    // json_values_differ rejects it later.
    if (const Value::Object* object = value.as_object()) {
        std::array<bool, N> seen{};
        for (const auto& [key, member_value] : *object) {
            std::size_t index = 0;
            while (index < N && members[index].key != key)
                ++index;
            if (index == N) return unknown_field(key, members);
            if (Failure failed = members[index].read(member_value, out)) return failed;
            seen[index] = true;
        }
        for (std::size_t index = 0; index < N; ++index) {
            if (!seen[index] && !members[index].nullable)
                return fmt::format("missing field `{}`", members[index].key);
        }
        return std::nullopt;
    }
    if (const Value::Array* array = value.as_array()) {
        // Array form is positional: Position [7] fails with "invalid length 1, expected struct
        // Position with 2 elements", and [7, 3, 1] reads both members and then fails for the extra
        // element. Nullable members still need a slot, holding null.
        for (std::size_t index = 0; index < N; ++index) {
            if (index == array->size())
                return fmt::format("invalid length {}, expected struct {} with {} elements",
                                   array->size(), name, N);
            if (Failure failed = members[index].read((*array)[index], out)) return failed;
        }
        if (array->size() > N)
            return fmt::format("invalid length {}, expected fewer elements in array",
                               array->size());
        return std::nullopt;
    }
    return wrong_kind(value, fmt::format("struct {}", name));
}

// Appends .key for each key and [index] for each index: the steps claims, 2 under the root
// document give document.claims[2].
std::string path_text(std::string_view root, std::span<const PathStep> steps) {
    std::string text(root);
    for (const PathStep& step : steps) {
        std::visit(
            Overloaded{
                [&](std::string_view key) { fmt::format_to(std::back_inserter(text), ".{}", key); },
                [&](std::size_t index) { fmt::format_to(std::back_inserter(text), "[{}]", index); },
            },
            step);
    }
    return text;
}

// The root of every path; the reader only compares whole documents.
constexpr std::string_view kRoot = "document";

// An object's keys in the byte order of the written-back object; a record in array form is
// written back as an object, which is not descended into.
template <class Record, std::size_t N>
Failure lacking_record(const Value& input, const std::array<Member<Record>, N>& members,
                       const Record& record, Steps& steps) {
    const Value::Object* object = input.as_object();
    if (!object) return std::nullopt;
    // The sorted order is computed once per Record and N and cached in this static from the table
    // passed on the first call; each instantiation is reached with one table only, so the cache
    // matches it. Sorting by key makes the reported missing key the first one by bytes.
    static const std::array<std::size_t, N> order = [&] {
        std::array<std::size_t, N> indices;
        for (std::size_t i = 0; i < N; ++i)
            indices[i] = i;
        std::ranges::sort(indices, {}, [&](std::size_t i) { return members[i].key; });
        return indices;
    }();
    // Stops at the first missing key, e.g. a claim at index 2 with no source key gives
    // "document.claims[2] lacks the field source"; a present key is pushed onto steps and
    // descended into.
    for (const std::size_t index : order) {
        const auto found = object->find(std::string(members[index].key));
        if (found == object->end())
            return fmt::format("{} lacks the field {}", path_text(kRoot, steps),
                               members[index].key);
        steps.emplace_back(members[index].key);
        if (Failure failed = members[index].lacking(found->second, record, steps)) return failed;
        steps.pop_back();
    }
    return std::nullopt;
}

// The members of every record in the order the writer writes them.

constexpr std::array kPositionMembers{member<&Position::line>("line"),
                                      member<&Position::column>("column")};

// Each key here must equal the key the writer writes, or a written document fails to read back
// with an unknown field.
constexpr std::array kSourceMembers{member<&Source::package>("package"),
                                    member<&Source::file>("file"), member<&Source::start>("start"),
                                    member<&Source::end>("end")};

constexpr std::array kProvenanceMembers{member<&Provenance::lean_version>("lean_version"),
                                        member<&Provenance::lean_githash>("lean_githash"),
                                        member<&Provenance::vorpa_version>("vorpa_version"),
                                        member<&Provenance::bir_version>("bir_version"),
                                        member<&Provenance::runtime_abi>("runtime_abi")};

constexpr std::array kLibraryMembers{member<&Library::package>("package"),
                                     member<&Library::schema_version>("schema_version")};

constexpr std::array kSpecificationMembers{member<&Specification::name>("name"),
                                           member<&Specification::kind>("kind"),
                                           member<&Specification::statement>("statement"),
                                           member<&Specification::definition>("definition"),
                                           member<&Specification::package>("package"),
                                           member<&Specification::fingerprint>("fingerprint"),
                                           member<&Specification::source>("source")};

constexpr std::array kOperationMembers{member<&Operation::name>("name"),
                                       member<&Operation::symbol>("symbol"),
                                       member<&Operation::fingerprint>("fingerprint")};

constexpr std::array kFacilityMembers{member<&Facility::name>("name"),
                                      member<&Facility::id>("id"),
                                      member<&Facility::form>("form"),
                                      member<&Facility::op_type>("op_type"),
                                      member<&Facility::operations>("operations"),
                                      member<&Facility::assumptions>("assumptions"),
                                      member<&Facility::package>("package"),
                                      member<&Facility::fingerprint>("fingerprint"),
                                      member<&Facility::source>("source")};

constexpr std::array kAssumptionMembers{
    member<&Assumption::name>("name"),           member<&Assumption::facility>("facility"),
    member<&Assumption::statement>("statement"), member<&Assumption::definition>("definition"),
    member<&Assumption::package>("package"),     member<&Assumption::fingerprint>("fingerprint"),
    member<&Assumption::source>("source")};

constexpr std::array kEvidenceTrustMembers{
    member<&EvidenceTrust::axioms>("axioms"),
    member<&EvidenceTrust::depends_on_sorry>("depends_on_sorry")};

// status goes through read_enumeration, so it accepts "proved" or "incomplete" by name or as a
// single-key object with a null value.
constexpr std::array kClaimMembers{member<&Claim::name>("name"),
                                   member<&Claim::relation>("relation"),
                                   member<&Claim::subjects>("subjects"),
                                   member<&Claim::specifications>("specifications"),
                                   member<&Claim::statement>("statement"),
                                   member<&Claim::status>("status"),
                                   member<&Claim::evidence_trust>("evidence_trust"),
                                   member<&Claim::assumptions>("assumptions"),
                                   member<&Claim::package>("package"),
                                   member<&Claim::fingerprint>("fingerprint"),
                                   member<&Claim::source>("source")};

constexpr std::array kRoleMembers{member<&Role::name>("name"), member<&Role::role>("role"),
                                  member<&Role::exported>("exported")};

constexpr std::array kTrustMembers{member<&Trust::axioms>("axioms"),
                                   member<&Trust::depends_on_sorry>("depends_on_sorry"),
                                   member<&Trust::unsafe_dependencies>("unsafe_dependencies"),
                                   member<&Trust::partial_dependencies>("partial_dependencies"),
                                   member<&Trust::extern_dependencies>("extern_dependencies")};

constexpr std::array kExportSummaryMembers{member<&ExportSummary::name>("name"),
                                           member<&ExportSummary::module>("module"),
                                           member<&ExportSummary::async>("async"),
                                           member<&ExportSummary::trust>("trust"),
                                           member<&ExportSummary::claims>("claims"),
                                           member<&ExportSummary::assumptions>("assumptions"),
                                           member<&ExportSummary::facilities>("facilities"),
                                           member<&ExportSummary::roles>("roles"),
                                           member<&ExportSummary::source>("source")};

// schema_version is listed too, so read_record reads it again after document_from_value has
// checked it.
constexpr std::array kDocumentMembers{member<&AssuranceDocument::schema_version>("schema_version"),
                                      member<&AssuranceDocument::program>("program"),
                                      member<&AssuranceDocument::provenance>("provenance"),
                                      member<&AssuranceDocument::library>("library"),
                                      member<&AssuranceDocument::specifications>("specifications"),
                                      member<&AssuranceDocument::facilities>("facilities"),
                                      member<&AssuranceDocument::assumptions>("assumptions"),
                                      member<&AssuranceDocument::claims>("claims"),
                                      member<&AssuranceDocument::roles>("roles"),
                                      member<&AssuranceDocument::exports>("exports")};

// Each record's read passes its type name for the length and kind messages, e.g. "struct
// Position".
Failure read(const Value& value, Position& out) {
    return read_record(value, "Position", kPositionMembers, out);
}
Failure read(const Value& value, Source& out) {
    return read_record(value, "Source", kSourceMembers, out);
}
Failure read(const Value& value, Provenance& out) {
    return read_record(value, "Provenance", kProvenanceMembers, out);
}
Failure read(const Value& value, Library& out) {
    return read_record(value, "Library", kLibraryMembers, out);
}
Failure read(const Value& value, Specification& out) {
    return read_record(value, "Specification", kSpecificationMembers, out);
}
Failure read(const Value& value, Operation& out) {
    return read_record(value, "Operation", kOperationMembers, out);
}
Failure read(const Value& value, Facility& out) {
    return read_record(value, "Facility", kFacilityMembers, out);
}
Failure read(const Value& value, Assumption& out) {
    return read_record(value, "Assumption", kAssumptionMembers, out);
}
Failure read(const Value& value, EvidenceTrust& out) {
    return read_record(value, "EvidenceTrust", kEvidenceTrustMembers, out);
}
Failure read(const Value& value, Claim& out) {
    return read_record(value, "Claim", kClaimMembers, out);
}
Failure read(const Value& value, Role& out) {
    return read_record(value, "Role", kRoleMembers, out);
}
Failure read(const Value& value, Trust& out) {
    return read_record(value, "Trust", kTrustMembers, out);
}
Failure read(const Value& value, ExportSummary& out) {
    return read_record(value, "ExportSummary", kExportSummaryMembers, out);
}
Failure read(const Value& value, AssuranceDocument& out) {
    return read_record(value, "AssuranceDocument", kDocumentMembers, out);
}

// Each lacking overload uses the same table as the matching read, which is also the table
// lacking_record caches its key order from.
Failure lacking(const Value& input, const Position& record, Steps& steps) {
    return lacking_record(input, kPositionMembers, record, steps);
}
Failure lacking(const Value& input, const Source& record, Steps& steps) {
    return lacking_record(input, kSourceMembers, record, steps);
}
Failure lacking(const Value& input, const Provenance& record, Steps& steps) {
    return lacking_record(input, kProvenanceMembers, record, steps);
}
Failure lacking(const Value& input, const Library& record, Steps& steps) {
    return lacking_record(input, kLibraryMembers, record, steps);
}
Failure lacking(const Value& input, const Specification& record, Steps& steps) {
    return lacking_record(input, kSpecificationMembers, record, steps);
}
Failure lacking(const Value& input, const Operation& record, Steps& steps) {
    return lacking_record(input, kOperationMembers, record, steps);
}
Failure lacking(const Value& input, const Facility& record, Steps& steps) {
    return lacking_record(input, kFacilityMembers, record, steps);
}
Failure lacking(const Value& input, const Assumption& record, Steps& steps) {
    return lacking_record(input, kAssumptionMembers, record, steps);
}
Failure lacking(const Value& input, const EvidenceTrust& record, Steps& steps) {
    return lacking_record(input, kEvidenceTrustMembers, record, steps);
}
Failure lacking(const Value& input, const Claim& record, Steps& steps) {
    return lacking_record(input, kClaimMembers, record, steps);
}
Failure lacking(const Value& input, const Role& record, Steps& steps) {
    return lacking_record(input, kRoleMembers, record, steps);
}
Failure lacking(const Value& input, const Trust& record, Steps& steps) {
    return lacking_record(input, kTrustMembers, record, steps);
}
Failure lacking(const Value& input, const ExportSummary& record, Steps& steps) {
    return lacking_record(input, kExportSummaryMembers, record, steps);
}
Failure lacking(const Value& input, const AssuranceDocument& record, Steps& steps) {
    return lacking_record(input, kDocumentMembers, record, steps);
}

}  // namespace

// Starts at the root with empty steps. Reports only keys the rewritten document has and the input
// lacks; values are not compared, and extra input keys are left to read_record, which already
// rejects unknown keys.
std::optional<std::string> json_values_differ(const Value& input,
                                              const AssuranceDocument& rewritten) {
    Steps steps;
    return lacking(input, rewritten, steps);
}

// Parse failures come back as the parser's error text; everything else is decided by
// document_from_value.
std::expected<AssuranceDocument, std::string> AssuranceDocument::from_json(std::string_view text) {
    auto parsed = platform::json::parse_value(text);
    if (!parsed) return std::unexpected(parsed.error().text());
    return document_from_value(*parsed);
}

std::expected<AssuranceDocument, std::string> document_from_value(const Value& parsed) {
    // The version is checked before anything else is read, so a document of another version fails
    // with the version message rather than field errors from a different shape. A schema_version
    // that is absent or not held as an unsigned integer counts as missing.
    const Value* version = parsed.find("schema_version");
    const Number* number = version ? version->as_number() : nullptr;
    const auto* found = number ? std::get_if<std::uint64_t>(&number->value) : nullptr;
    if (!found) return std::unexpected(std::string("no schema_version"));
    if (*found != kDocumentSchemaVersion)
        return std::unexpected(fmt::format("schema version {}; this vorpa reads version {}", *found,
                                           kDocumentSchemaVersion));
    AssuranceDocument document;
    // The full read reports the first structural failure; only a document that reads completely
    // goes on to the key check.
    if (Failure failed = read(parsed, document)) return std::unexpected(*std::move(failed));
    // Rejects input that read but would come back with more keys, such as a nullable member left
    // out of an object instead of written as null.
    if (Failure failed = json_values_differ(parsed, document))
        return std::unexpected(*std::move(failed));
    return document;
}

}  // namespace vorpa::codegen::assurance
