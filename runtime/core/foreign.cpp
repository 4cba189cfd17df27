// Foreign objects: a host's native record with the function that releases it, wrapped as an
// external object so that Lean values (closures over host functions) can hold it.

#include <new>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"

namespace vorpa::runtime {
namespace {

struct ForeignRecord {
    void* data;
    void (*finalize)(void*);
};

void finalize_foreign(void* record) {
    auto* foreign = static_cast<ForeignRecord*>(record);
    foreign->finalize(foreign->data);
    delete foreign;
}

// Foreign records hold no Lean values the runtime must visit.
void visit_nothing(void*, ObjectVisitor, void*) {}

constexpr ExternalClass kForeignClass{finalize_foreign, visit_nothing};

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_alloc_foreign(void* data, void (*finalize)(void*)) {
    return mk_external(&kForeignClass, new ForeignRecord{data, finalize});
}

extern "C" void* vorpa_foreign_data(vorpa_obj o) {
    return static_cast<ForeignRecord*>(
               external_data(o, &kForeignClass, "expected a foreign object of the host's"))
        ->data;
}
