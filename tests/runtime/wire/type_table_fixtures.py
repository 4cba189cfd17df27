#!/usr/bin/env python3
"""Writes type-table fixtures into a directory, one NAME.bin per table.

An encoder of the type table's byte form written apart from the C++ one, with nothing but
struct: the C++ test builds the same tables, encodes them and compares the bytes.
"""

import os
import struct
import sys

# Type expression tags.
(NAT, INT, BOOL, UINT8, UINT16, UINT32, UINT64, USIZE, INT8, INT16, INT32, INT64, ISIZE,
 FLOAT, FLOAT32, CHAR, STRING, UNIT, BYTE_ARRAY, FLOAT_ARRAY) = range(20)
OPAQUE = 28

# Representation codes.
R_FLOAT, R_FLOAT32, R_UINT8, R_UINT16, R_UINT32, R_UINT64, R_USIZE, R_OBJECT = range(8)


def u8(value):
    return struct.pack("<B", value)


def u32(value):
    return struct.pack("<I", value)


def string(text):
    data = text.encode("utf-8")
    return u32(len(data)) + data


def simple(tag):
    return u8(tag)


def option(element):
    return u8(20) + element


def list_of(element):
    return u8(21) + element


def array(element):
    return u8(22) + element


def prod(first, second):
    return u8(23) + first + second


def except_of(error, value):
    return u8(24) + error + value


def function(params, result):
    return u8(25) + u32(len(params)) + b"".join(params) + result


def param(index):
    return u8(26) + u32(index)


def inductive(index, args=()):
    return u8(27) + u32(index) + u32(len(args)) + b"".join(args)


def obj(slot):
    return u8(0) + u32(slot)


def word(slot):
    return u8(1) + u32(slot)


def scalar(offset, repr_code):
    return u8(2) + u32(offset) + u8(repr_code)


def field(name, kind, ty):
    return string(name) + kind + ty


def ctor(name, tag, size, usize, ssize, fields=()):
    return (string(name) + u32(tag) + u32(size) + u32(usize) + u32(ssize) + u32(len(fields)) +
            b"".join(fields))


def decl(name, ctors=(), opaque=False, params=0, repr_code=R_OBJECT, trivial=None):
    out = string(name) + u8(1 if opaque else 0) + u32(params) + u8(repr_code)
    out += u8(0) if trivial is None else u8(1) + u32(trivial[0]) + u32(trivial[1])
    return out + u32(len(ctors)) + b"".join(ctors)


def table(*decls):
    return b"VRPT" + u32(2) + u32(len(decls)) + b"".join(decls)


def fixtures():
    every_simple = [NAT, INT, BOOL, UINT8, UINT16, UINT32, UINT64, USIZE, INT8, INT16, INT32,
                    INT64, ISIZE, FLOAT, FLOAT32, CHAR, STRING, UNIT, BYTE_ARRAY, FLOAT_ARRAY,
                    OPAQUE]
    return {
        "empty": table(),
        "enumeration": table(decl("Color", [ctor("Color.red", 0, 0, 0, 0),
                                            ctor("Color.green", 1, 0, 0, 0),
                                            ctor("Color.blue", 2, 0, 0, 0)],
                                  repr_code=R_UINT8)),
        "object_fields": table(decl("Point", [ctor("Point.mk", 0, 2, 0, 0, [
            field("x", obj(0), simple(NAT)), field("y", obj(1), simple(INT))])])),
        "float_scalars": table(decl("Vec", [ctor("Vec.mk", 0, 0, 0, 12, [
            field("x", scalar(0, R_FLOAT), simple(FLOAT)),
            field("y", scalar(8, R_FLOAT32), simple(FLOAT32))])])),
        "small_scalars": table(decl("Flags", [ctor("Flags.mk", 0, 1, 0, 7, [
            field("name", obj(0), simple(STRING)),
            field("wide", scalar(0, R_UINT32), simple(UINT32)),
            field("half", scalar(4, R_UINT16), simple(UINT16)),
            field("byte", scalar(6, R_UINT8), simple(UINT8))])])),
        "word_and_uint64": table(decl("Sized", [ctor("Sized.mk", 0, 1, 1, 8, [
            field("items", obj(0), array(simple(NAT))),
            field("count", word(1), simple(USIZE)),
            field("total", scalar(0, R_UINT64), simple(UINT64))])])),
        "words_only": table(decl("Range", [ctor("Range.mk", 0, 0, 2, 0, [
            field("start", word(0), simple(USIZE)),
            field("stop", word(1), simple(ISIZE))])])),
        "opaque": table(
            decl("Socket", opaque=True),
            decl("Conn", [ctor("Conn.mk", 0, 2, 0, 0, [
                field("socket", obj(0), inductive(0)),
                field("peer", obj(1), simple(OPAQUE))])])),
        "trivial": table(decl("Name", [ctor("Name.mk", 0, 1, 0, 0, [
            field("text", obj(0), simple(STRING))])], trivial=(0, 0))),
        "parameterised": table(decl("Pair", [ctor("Pair.mk", 0, 2, 0, 0, [
            field("fst", obj(0), param(0)), field("snd", obj(1), param(1))])], params=2)),
        "recursive_tree": table(decl("Tree", [
            ctor("Tree.leaf", 0, 0, 0, 0),
            ctor("Tree.node", 1, 3, 0, 0, [
                field("left", obj(0), inductive(0, [param(0)])),
                field("value", obj(1), param(0)),
                field("right", obj(2), inductive(0, [param(0)]))])], params=1)),
        "containers": table(decl("Bag", [ctor("Bag.mk", 0, 4, 0, 0, [
            field("maybe", obj(0), option(simple(CHAR))),
            field("items", obj(1), list_of(simple(STRING))),
            field("bytes", obj(2), simple(BYTE_ARRAY)),
            field("floats", obj(3), array(simple(FLOAT_ARRAY)))])])),
        "pairs_and_errors": table(decl("Outcome", [ctor("Outcome.mk", 0, 2, 0, 0, [
            field("pair", obj(0), prod(simple(INT8), simple(INT16))),
            field("result", obj(1), except_of(simple(STRING), simple(INT64)))])])),
        "functions": table(decl("Callbacks", [ctor("Callbacks.mk", 0, 1, 0, 0, [
            field("on_event", obj(0),
                  function([simple(NAT), simple(STRING)], simple(BOOL)))])])),
        "every_simple_type": table(decl("All", [ctor("All.mk", 0, len(every_simple), 0, 0, [
            field("f%d" % i, obj(i), simple(tag)) for i, tag in enumerate(every_simple)])])),
        "unicode_names": table(decl("Größe.Maß", [ctor("Größe.Maß.mk", 0, 1, 0, 0, [
            field("länge", obj(0), simple(INT32))])])),
        "mutual": table(
            decl("Even", [ctor("Even.zero", 0, 0, 0, 0),
                          ctor("Even.succ", 1, 1, 0, 0, [field("n", obj(0), inductive(1))])]),
            decl("Odd", [ctor("Odd.succ", 0, 1, 0, 0, [field("n", obj(0), inductive(0))])])),
        "trivial_generic": table(
            decl("Box", [ctor("Box.mk", 0, 1, 0, 0, [field("val", obj(0), param(0))])],
                 params=1, trivial=(0, 0)),
            decl("User", [ctor("User.mk", 0, 1, 0, 0, [
                field("id", obj(0), inductive(0, [simple(NAT)]))])])),
        "largest_layout": table(decl("Wide", [ctor("Wide.mk", 243, 255, 0, 0, [
            field("last", obj(254), simple(UNIT))])])),
        "nested_arguments": table(
            decl("Map", [ctor("Map.mk", 0, 1, 0, 0, [
                field("entries", obj(0), list_of(prod(param(0), param(1))))])], params=2),
            decl("Ops", [ctor("Ops.read", 0, 1, 0, 0, [field("path", obj(0), simple(STRING))]),
                         ctor("Ops.write", 1, 2, 0, 0, [
                             field("path", obj(0), simple(STRING)),
                             field("data", obj(1), inductive(0, [simple(STRING),
                                                                 simple(BOOL)]))])])),
    }


def main():
    directory = sys.argv[1]
    for name, data in fixtures().items():
        with open(os.path.join(directory, name + ".bin"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
