"""Values of recursive types at any depth: written and read by vorpa_py.nesting (recursion for
the first levels, the loop below them) with the bytes and the refusals of the descriptors that
recurse, up to the depth limit, which refuses deeper and cyclic values."""

import gc

import pytest

import vorpa_py as v
from deep_types import (ROSE, TREE, Leaf, Node, Rose, Tree, TreeType, Wrap, WrapType, left_tree,
                        tree_depth)
from vorpa_py.errors import place
from whole_values import decoded, encoded


# Levels written and read by recursion before the loop takes the parts below: one, a few, and
# the package's own, so that every test of a place or a limit crosses from one to the other.
RECURSION_LEVELS = [1, 3, v.nesting._DIRECT]


@pytest.fixture(params=RECURSION_LEVELS)
def recursion_levels(request, monkeypatch):
    monkeypatch.setattr(v.nesting, "_DIRECT", request.param)
    return request.param


def rose(depth):
    value = Rose("end", [])
    for k in range(depth):
        value = Rose("r", [None, Wrap(v.Ok((k, value)))])
    return value


def rose_depth(value):
    # By a loop: comparing a value this deep would recurse.
    depth = 0
    while value.kids:
        value = value.kids[1].inner.value[1]
        depth += 1
    return depth


@pytest.mark.parametrize(
    "descriptor, value, hex_bytes",
    [
        (TREE, Leaf(), "00000000"),
        (TREE, Node(Leaf(), 3, Leaf()), "01000000" "00000000" "0100000003" "00000000"),
        (v.list_of(TREE), [Leaf()], "01000000" "00000000"),
        (ROSE, Rose("a", [None, Wrap(v.Err("e"))]),
         "00000000" "0100000061" "02000000" "00" "01" "00000000" "00" "0100000065"),
        (ROSE, Rose("a", [Wrap(v.Ok((2, Rose("", []))))]),
         "00000000" "0100000061" "01000000" "01" "00000000" "01" "0100000002"
         "00000000" "00000000" "00000000"),
    ],
)
def test_the_bytes_are_those_of_the_wire_format(recursion_levels, descriptor, value, hex_bytes):
    assert encoded(descriptor, value).hex() == hex_bytes
    assert decoded(descriptor, bytes.fromhex(hex_bytes)) == value


def test_a_value_nested_through_every_container_crosses_at_depth():
    data = encoded(ROSE, rose(20_000))
    assert rose_depth(decoded(ROSE, data)) == 20_000
    assert tree_depth(decoded(TREE, encoded(TREE, left_tree(100_000)))) == 100_000


@pytest.mark.parametrize(
    "value, where, error, message",
    [
        (Node(Leaf(), "1", Leaf()), ".value", TypeError, "'1' is not a Nat"),
        (Node(Leaf(), 1, Node(3, 1, Leaf())), ".right.left", v.MalformedError,
         "3 is not a Demo.Tree"),
        (Node(Node(Leaf(), -1, Leaf()), 1, Leaf()), ".left.value", v.MalformedError,
         "-1 is out of range for Nat"),
        (Rose("a", [None, Wrap(v.Ok((1, Rose("b", [Wrap(v.Err(2))]))))]),
         ".kids[1].inner.value[1].kids[0].inner.error", TypeError, "2 is not a String"),
        (Rose("a", [Wrap(v.Ok((1, Rose("b", 3))))]), ".kids[0].inner.value[1].kids",
         TypeError, "3 is not a List"),
        (Rose("a", [7]), ".kids[0]", v.MalformedError, "7 is not a Demo.Wrap"),
    ],
)
def test_a_refused_part_names_its_place(recursion_levels, value, where, error, message):
    descriptor = TREE if isinstance(value, Tree) else ROSE
    with pytest.raises(error) as refused:
        encoded(descriptor, value)
    assert str(refused.value).startswith(message)
    assert place(refused.value) == where


def test_values_nest_up_to_the_limit_both_ways(recursion_levels, monkeypatch):
    monkeypatch.setattr(v.nesting, "MAX_DEPTH", 50)
    message = "^a value nested more than 50 levels deep, or a cyclic one$"
    # Each node is a level, and so is the leaf below the last one.
    assert encoded(TREE, left_tree(49))
    with pytest.raises(v.MalformedError, match=message) as refused:
        encoded(TREE, left_tree(50))
    assert place(refused.value) == ""
    # Around a recursive type, the refusal names no place either.
    with pytest.raises(v.MalformedError, match=message) as refused:
        encoded(WrapType(v.list_of(TREE)), Wrap([Leaf(), left_tree(50)]))
    assert place(refused.value) == ""
    monkeypatch.setattr(v.nesting, "MAX_DEPTH", 51)
    data = encoded(TREE, left_tree(50))
    monkeypatch.setattr(v.nesting, "MAX_DEPTH", 50)
    with pytest.raises(v.MalformedError, match=message):
        decoded(TREE, data)
    assert decoded(TREE, encoded(TREE, left_tree(49))) == left_tree(49)


def test_the_first_levels_go_by_recursion_and_only_the_parts_below_them_by_the_loop(
        monkeypatch):
    # Only the loop takes the steps of a declared type.
    steps = []
    for name in ("write", "read"):
        step = getattr(TreeType, name)
        monkeypatch.setattr(TreeType, name, lambda self, *args, step=step, name=name: (
            steps.append(name) or step(self, *args)))
    # 99 nodes and the leaf below the last one: 100 levels, and the leaves on the right.
    shallow = left_tree(99)
    assert decoded(TREE, encoded(TREE, shallow)) == shallow
    assert steps == []
    # Level 101 holds two leaves: the last node's left and right.
    data = encoded(TREE, left_tree(100))
    assert steps == ["write", "write"]
    assert tree_depth(decoded(TREE, data)) == 100
    assert steps == ["write", "write", "read", "read"]


def test_a_cyclic_value_is_refused(monkeypatch):
    monkeypatch.setattr(v.nesting, "MAX_DEPTH", 1 << 14)
    cyclic = Rose("a", [])
    cyclic.kids.append(Wrap(v.Ok((1, cyclic))))
    message = "^a value nested more than 16384 levels deep, or a cyclic one$"
    with pytest.raises(v.MalformedError, match=message):
        encoded(ROSE, cyclic)


@pytest.mark.parametrize("enabled", [True, False])
def test_the_collector_is_left_as_the_host_had_it(enabled):
    # It pauses while a deep value is written or read.
    was = gc.isenabled()
    try:
        if not enabled:
            gc.disable()
        decoded(TREE, encoded(TREE, left_tree(10_000)))
        assert gc.isenabled() == enabled
    finally:
        if was:
            gc.enable()
