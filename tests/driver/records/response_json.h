#pragma once

// A decoded worker response written back as JSON, in the shape of the JSON fixtures that
// scripts/cbor-fixture encodes: records with their keys in declaration order and every
// optional member present (null when absent), unit variants as strings, variants with content
// as objects of one member. So a fixture that writes every key reads back as itself, and a
// response can be inspected by eye.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "driver/records/response.h"
#include "platform/json/writer.h"

namespace vorpa::driver::test {

// The response as pretty JSON with a final line feed.
std::string response_json(const Response& response);

// Any record of a response as compact JSON.
template <class T>
std::string compact_json(const T& value);

// Writes records as JSON through a writer. Defined across two files: response_json.cpp for
// the response's own records, bir_json.cpp for the Bridge IR program.
class JsonDump {
  public:
    explicit JsonDump(platform::json::Writer& writer) : writer_(writer) {}

    void put(const std::string& text) { writer_.string(text); }
    void put(const bir::Text& text) { writer_.string(text); }
    void put(std::uint32_t number) { writer_.unsigned_integer(number); }
    void put(bool value) { writer_.boolean(value); }
    template <class T>
    void put(const std::optional<T>& value) {
        if (value) {
            put(*value);
        } else {
            writer_.null();
        }
    }
    template <class T>
    void put(const std::vector<T>& values) {
        put_list(std::span<const T>(values));
    }
    template <class T>
    void put(const bir::List<T>& values) {
        put_list(std::span<const T>(values));
    }
    template <class T>
    void put_list(std::span<const T> values) {
        writer_.begin_array();
        for (const T& value : values) {
            put(value);
        }
        writer_.end_array();
    }
    template <class T>
    void put(const bir::Box<T>& value) {
        put(*value);
    }

    // Bridge IR.
    void put(bir::IrType type);
    void put(const bir::Program& program);
    void put(const bir::Module& module);
    void put(const bir::Initializer& initializer);
    void put(const bir::Declaration& declaration);
    void put(const bir::Param& param);
    void put(const bir::Body& body);
    void put(const bir::ExternEntry& entry);
    void put(const bir::Block& block);
    void put(const bir::Stmt& stmt);
    void put(const bir::Terminator& terminator);
    void put(const bir::Alt& alt);
    void put(const bir::Expr& expr);
    void put(const bir::Arg& arg);
    void put(const bir::Literal& literal);
    void put(const bir::CtorInfo& info);

    // The response.
    void put(const Response& response);
    void put(const WorkerToolchain& toolchain);
    void put(const Outcome& outcome);
    void put(const Success& success);
    void put(error::Severity severity);
    void put(error::DiagnosticKind kind);
    void put(const error::Position& position);
    void put(const error::Diagnostic& diagnostic);
    void put(const PackageOrigin& origin);
    void put(const SourceLocation& location);
    void put(const Range& range);
    void put(const DeclSource& source);
    void put(const SourceEntry& entry);
    void put(const RuntimeExport& runtime_export);
    void put(const EntryPoint& entry_point);
    void put(const NativeSymbol& symbol);
    void put(const ModuleInitializer& initializer);
    void put(const OracleSymbols& oracle);
    void put(const ModuleNode& node);
    void put(const OperationRef& operation);
    void put(const ExternRequirement& requirement);
    void put(const FacadeType& type);
    void put(const FacadeParam& param);
    void put(const FacadeSignature& signature);
    void put(const Trust& trust);
    void put(const Export& export_);
    void put(const FieldKind& kind);
    void put(const FieldDecl& field);
    void put(const CtorDecl& ctor);
    void put(const TrivialStructure& trivial);
    void put(const TypeDecl& type);
    void put(const Interface& interface);
    void put(const AssuranceLibrary& library);
    void put(const RecordOrigin& origin);
    void put(const SpecRecord& spec);
    void put(const EvidenceTrust& trust);
    void put(const ClaimRecord& claim);
    void put(const FacilityKind& kind);
    void put(const FacilityRecord& facility);
    void put(const OperationRecord& operation);
    void put(const AssumptionRecord& assumption);
    void put(const RoleRecord& role);
    void put(const DefinitionRecord& definition);
    void put(ViolationKind kind);
    void put(const AssuranceViolation& violation);
    void put(const Assurance& assurance);

  private:
    // An object of the members given as key, value, key, value, ...
    template <class... Members>
    void record(const Members&... members) {
        writer_.begin_object();
        put_members(members...);
        writer_.end_object();
    }
    void put_members() {}
    template <class T, class... Rest>
    void put_members(std::string_view key, const T& value, const Rest&... rest) {
        writer_.key(key);
        put(value);
        put_members(rest...);
    }
    // A variant with content: an object of one member, the variant's name, whose value is
    // the content, or the record of the members given.
    template <class T>
    void variant(std::string_view name, const T& content) {
        record(name, content);
    }
    template <class... Members>
    void record_variant(std::string_view name, const Members&... members) {
        writer_.begin_object();
        writer_.key(name);
        record(members...);
        writer_.end_object();
    }
    void unit(std::string_view name) { writer_.string(name); }

    platform::json::Writer& writer_;
};

template <class T>
std::string compact_json(const T& value) {
    std::string out;
    platform::json::Writer writer(out);
    JsonDump(writer).put(value);
    return out;
}

}  // namespace vorpa::driver::test
