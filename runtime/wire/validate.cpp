// Checking type expressions, result descriptions, host signatures and whole tables against a
// program's type table.

#include <set>
#include <string>
#include <vector>

#include "runtime/wire/host_signature.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {
namespace {

// Turns a number into text for the error messages below.
std::string text(uint64_t number) {
    return std::to_string(number);
}

// Stops at the first type that fails and returns its error unchanged; an empty list passes.
Result<void> validate_all(const std::vector<Type>& types, const TypeTable& table, uint32_t params) {
    for (const Type& type : types) {
        Result<void> valid = type.validate(table, params);
        if (!valid) return valid;
    }
    return {};
}

// Slot ranges follow the constructor's layout. For size 2 and usize 1, an Object field may use
// index 0 or 1 and a Usize field only index 2, because usize slots are counted from the first
// field slot. A UInt32 field at offset 4 needs ssize of at least 8.
Result<void> validate_field(const Field& field, const Ctor& ctor, const TypeDecl& decl,
                            const TypeTable& table) {
    const uint64_t index = field.kind.index;
    auto refused = [&](const char* why) {
        return WireError{"field " + field.name + " of " + ctor.name + " is " + why};
    };
    switch (field.kind.code) {
        case FieldKindCode::Object:
            if (index >= ctor.size) return refused("outside its object fields");
            break;
        case FieldKindCode::Usize:
            // The sum is taken in uint64_t, so a size and a usize near 2^32 cannot wrap around and
            // let an index through.
            if (index < ctor.size || index >= uint64_t{ctor.size} + ctor.usize) {
                return refused("outside its usize fields");
            }
            break;
        case FieldKindCode::Scalar: {
            const size_t width = scalar_width(field.kind.repr);
            if (width == 0) return refused("not a scalar");
            // `index` is uint64_t, so adding the width cannot wrap for any u32 offset.
            if (index + width > ctor.ssize) return refused("outside its scalar fields");
            break;
        }
    }
    // A field's type may use the declaration's own parameters, so it is checked with `decl.params`
    // in scope.
    return field.ty.validate(table, decl.params);
}

// A constructor that carries data is an object, whose header holds the tag; one without is a
// number (an enumeration's value, or a boxed scalar), bounded only by its type's width.
uint64_t largest_tag(const TypeDecl& decl, const Ctor& ctor) {
    // Any object, usize or scalar slot makes the constructor a heap object, and its tag is then
    // limited to kMaxConstructorTag (243).
    const bool object = ctor.size != 0 || ctor.usize != 0 || ctor.ssize != 0;
    if (object) return kMaxConstructorTag;
    // For a fieldless constructor, a UInt8 representation allows tags up to 255 and UInt16 up to
    // 65535; for example, tag 256 in a UInt8 enumeration is refused.
    switch (decl.repr) {
        case Repr::UInt8:
            return UINT8_MAX;
        case Repr::UInt16:
            return UINT16_MAX;
        default:
            return UINT32_MAX;
    }
}

Result<void> validate_decl(const TypeDecl& decl, const TypeTable& table) {
    if (decl.opaque) {
        // An opaque declaration is a bare name for handles: it must have no constructors, no
        // parameters, no trivial field, and an Object representation.
        if (!decl.ctors.empty() || decl.params != 0 || decl.trivial || decl.repr != Repr::Object) {
            return WireError{"opaque type " + decl.name +
                             " must have no constructors, no parameters and an object "
                             "representation"};
        }
        return {};
    }
    if (decl.ctors.empty()) return WireError{"type " + decl.name + " has no constructors"};
    // A trivial structure must have exactly one constructor, at index 0, and the field index must
    // lie inside that constructor's field list. `trivial_field_type` relies on this and indexes
    // without checks.
    if (decl.trivial && (decl.ctors.size() != 1 || decl.trivial->ctor != 0 ||
                         decl.trivial->field >= decl.ctors[0].fields.size())) {
        return WireError{"type " + decl.name + " has an invalid trivial-structure field"};
    }
    for (const Ctor& ctor : decl.ctors) {
        // Both the tag limit from `largest_tag` and the 255 object-field limit are checked before
        // any field, so a bad layout is reported ahead of bad fields.
        if (ctor.tag > largest_tag(decl, ctor) || ctor.size > kMaxObjectFields) {
            return WireError{"constructor " + ctor.name + " has an invalid layout"};
        }
        for (const Field& field : ctor.fields) {
            Result<void> valid = validate_field(field, ctor, decl, table);
            if (!valid) return valid;
        }
    }
    return {};
}

// A trivial structure is represented by its one field's value, so reading one reads that
// field's type first. Where the field types of trivial structures, and both parts of a
// pair, lead back to the structure, reading it would consume no byte and never end. Each
// trivial structure's reach (the trivial structures, and its own type parameters, that its
// representation passes through) is grown to a fixed point; the table is already valid.
struct Reach {
    // Indices of the trivial declarations that the representation passes through.
    std::set<uint32_t> decls;
    // Indices of the declaration's own type parameters that the representation passes through.
    std::set<uint32_t> params;

    bool operator!=(const Reach& other) const {
        return decls != other.decls || params != other.params;
    }
};

// Only Prod, Param and trivial Inductive types extend the reach; every other tag ends the walk
// there. A trivial inductive adds itself, the reach recorded for it so far, and, for each
// parameter in that reach, the argument given at this place.
void add_representation(const Type& type, const TypeTable& table, const std::vector<Reach>& reach,
                        Reach& out) {
    switch (type.tag) {
        case TypeTag::Prod:
            add_representation(type.first(), table, reach, out);
            add_representation(type.second(), table, reach, out);
            break;
        case TypeTag::Param:
            out.params.insert(type.index);
            break;
        case TypeTag::Inductive: {
            // A non-trivial inductive stops the walk, so its fields are not followed.
            if (!table.types[type.index].trivial) break;
            out.decls.insert(type.index);
            // Uses the reach from earlier rounds. It may still be partial, and the loop in
            // `validate_trivial_cycles` repeats until no entry changes.
            const Reach& inner = reach[type.index];
            out.decls.insert(inner.decls.begin(), inner.decls.end());
            // A parameter that the inner structure is represented by is the argument here.
            for (uint32_t param : inner.params)
                add_representation(type.parts[param], table, reach, out);
            break;
        }
        default:
            break;
    }
}

const Type& trivial_field_type(const TypeDecl& decl) {
    return decl.ctors[decl.trivial->ctor].fields[decl.trivial->field].ty;
}

Result<void> validate_trivial_cycles(const TypeTable& table) {
    const size_t count = table.types.size();
    std::vector<Reach> reach(count);
    // Entries only ever gain members and are bounded by the table's declarations and parameters,
    // so the rounds come to an end.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t decl = 0; decl < count; ++decl) {
            if (!table.types[decl].trivial) continue;
            Reach grown;
            add_representation(trivial_field_type(table.types[decl]), table, reach, grown);
            if (grown != reach[decl]) {
                reach[decl] = std::move(grown);
                changed = true;
            }
        }
    }
    for (size_t decl = 0; decl < count; ++decl) {
        // A declaration inside its own reach means reading it would consume no byte. One example
        // is a trivial structure S whose one field has type S × Unit.
        if (reach[decl].decls.count(static_cast<uint32_t>(decl)) != 0) {
            return WireError{"type " + table.types[decl].name + " is represented by itself"};
        }
    }
    return {};
}

}  // namespace

// Leaf tags need no table and pass. Composite tags check their children with the same parameter
// count, and recursion depth is bounded because readers refuse expressions deeper than
// kMaxTypeDepth.
Result<void> Type::validate(const TypeTable& table, uint32_t params) const {
    switch (tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array:
        case TypeTag::Prod:
        case TypeTag::Except:
            return validate_all(parts, table, params);
        case TypeTag::Function:
            // The arity is the number of parts minus one (the result), so it must be 1 to 15. A
            // zero-parameter function type is refused.
            if (arity() < 1 || arity() > kMaxFunctionArity) {
                return WireError{"a function type with " + text(arity()) + " parameters"};
            }
            return validate_all(parts, table, params);
        case TypeTag::Param:
            // With params = 2, only Param 0 and Param 1 are valid; Param 2 is reported as "type
            // parameter 2 of 2".
            if (index >= params) {
                return WireError{"type parameter " + text(index) + " of " + text(params)};
            }
            return {};
        case TypeTag::Inductive: {
            Result<const TypeDecl*> found = lookup_declaration(table, index);
            if (!found) return found.take_error();
            const TypeDecl& decl = **found;
            // The number of type arguments must equal the declaration's parameter count exactly.
            // The arguments are then checked in the caller's scope, not the declaration's.
            if (parts.size() != decl.params) {
                return WireError{decl.name + " applied to " + text(parts.size()) + " arguments"};
            }
            return validate_all(parts, table, params);
        }
        default:
            return {};
    }
}

Result<void> Returns::validate(const TypeTable& table, uint32_t params) const {
    if (kind == ReturnsKind::Eio) {
        Result<void> valid = error.validate(table, params);
        if (!valid) return valid;
    }
    if (kind == ReturnsKind::Async) {
        // `op` is checked against the table size by hand, before the declaration is indexed.
        if (op >= table.types.size()) {
            return WireError{"operation type index " + text(op) + " outside the type table"};
        }
        const TypeDecl& decl = table.types[op];
        if (decl.opaque || decl.params != 0) {
            return WireError{decl.name + " cannot be the operations of an async program"};
        }
        // There must be one answer type for each constructor of the operations type, in
        // constructor order.
        if (rets.size() != decl.ctors.size()) {
            return WireError{text(rets.size()) + " answers for the " + text(decl.ctors.size()) +
                             " operations of " + decl.name};
        }
        // Answers are closed types.
        Result<void> valid = validate_all(rets, table, 0);
        if (!valid) return valid;
    }
    return value.validate(table, params);
}

// Both the parameter types and the return description are checked with the signature's
// `type_params` in scope.
Result<void> HostSignature::validate(const TypeTable& table) const {
    Result<void> valid = validate_all(params, table, type_params);
    if (!valid) return valid;
    return returns.validate(table, type_params);
}

// Checks a single declaration only. Cycles through trivial structures are not looked for here,
// since they need the whole table.
Result<void> TypeTable::validate_declaration(const TypeDecl& decl) const {
    return validate_decl(decl, *this);
}

// Every declaration is checked first, and cycles only after that. `add_representation` indexes
// `table.types` and trivial fields without bounds checks, so it needs a table whose indices
// already passed.
Result<void> TypeTable::validate() const {
    for (const TypeDecl& decl : types) {
        Result<void> valid = validate_decl(decl, *this);
        if (!valid) return valid;
    }
    return validate_trivial_cycles(*this);
}

}  // namespace vorpa::wire
