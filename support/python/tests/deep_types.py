"""Descriptors of recursive types, written as the Python generator writes them, and deep values
of them."""

import typing as _t
from dataclasses import dataclass

import vorpa_py as v


class Tree:
    __slots__ = ()


@dataclass(frozen=True)
class Leaf(Tree):
    pass


@dataclass(frozen=True)
class Node(Tree):
    left: Tree
    value: int
    right: Tree


class TreeType(v.Declared):
    lean = "Demo.Tree"
    deep = True

    def expr(self):
        return v.inductive_expr(0)

    def constructors(self):
        return ((Leaf, ()), (Node, (("left", self), ("value", v.NAT), ("right", self))))


@dataclass(frozen=True)
class Wrap:
    inner: _t.Any


class WrapType(v.Declared):
    """Generic and not recursive: it writes and reads its own values."""

    lean = "Demo.Wrap"

    def __init__(self, type_a):
        self.type_a = type_a

    @property
    def deep(self):
        return self.type_a.deep

    def expr(self):
        return v.inductive_expr(1, self.type_a.expr())

    def constructors(self):
        return ((Wrap, (("inner", self.type_a),)),)

    def encode(self, w, value):
        if isinstance(value, Wrap):
            w.u32(0)
            try:
                self.type_a.encode(w, value.inner)
            except v.REFUSED as error:
                raise v.at(error, ".inner")
        else:
            raise v.MalformedError(f"{value!r} is not a Demo.Wrap")

    def decode(self, r):
        c = r.u32()
        if c == 0:
            return Wrap(self.type_a.decode(r))
        raise v.MalformedError(f"constructor index {c} of Demo.Wrap")


@dataclass(frozen=True)
class Rose:
    label: str
    kids: _t.Any


class _RoseType(v.Declared):
    """Nests through every built-in container and a generic declaration."""

    lean = "Demo.Rose"
    deep = True

    def expr(self):
        return v.inductive_expr(2)

    def constructors(self):
        kids = v.list_of(v.option(WrapType(v.except_(v.STRING, v.pair(v.NAT, self)))))
        return ((Rose, (("label", v.STRING), ("kids", kids))),)


TREE = TreeType()
ROSE = _RoseType()


def left_tree(depth):
    tree = Leaf()
    for _ in range(depth):
        tree = Node(tree, 1, Leaf())
    return tree


def tree_depth(tree):
    # By a loop: comparing or printing a tree this deep would recurse.
    depth = 0
    while isinstance(tree, Node):
        tree, depth = tree.left, depth + 1
    return depth
