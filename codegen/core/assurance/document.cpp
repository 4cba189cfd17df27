/*
 * Looks up records by name in the document's lists and gives the text forms of its two
 * enumerations.
 */
#include "codegen/core/assurance/document.h"

#include <algorithm>

namespace vorpa::codegen::assurance {

namespace {

// Linear search on the name projection; the pointer points into the vector and stays valid only
// while that vector is unchanged.
template <class Record>
const Record* first_named(const std::vector<Record>& records, std::string_view name) {
    const auto found = std::ranges::find(records, name, &Record::name);
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

const Claim* AssuranceDocument::claim(std::string_view name) const {
    return first_named(claims, name);
}

const Assumption* AssuranceDocument::assumption(std::string_view name) const {
    return first_named(assumptions, name);
}

const Facility* AssuranceDocument::facility(std::string_view name) const {
    return first_named(facilities, name);
}

const ExportSummary* AssuranceDocument::export_summary(std::string_view name) const {
    return first_named(exports, name);
}

// Any form other than Extern yields "async", and any status other than Proved yields "incomplete".
std::string_view form_text(FacilityForm form) {
    return form == FacilityForm::Extern ? "extern" : "async";
}

std::string_view status_text(ClaimStatus status) {
    return status == ClaimStatus::Proved ? "proved" : "incomplete";
}

}  // namespace vorpa::codegen::assurance
