"""Calls the names program through its Python package: exports, parameters, fields and types
named like Python's keywords and builtins and like the module's own helpers, types named A and
B beside a generic type, a facility whose id ends in `program` and an async export."""

import asyncio

import names

class Store:
    def __init__(self):
        self.value = 0

    def put(self, handler_, type_):
        self.value = type_

    def get_it(self, self_):
        return self.value


# Every call needs the facility installed first.
STORE = Store()
names.set_program(STORE)


# Each export adds its own number to its argument.
KEYWORD_EXPORTS = {"then": 1, "constructor": 2, "type_": 3, "new": 4, "load": 5, "to_string": 6,
                   "main_prime": 7, "print": 8, "len_": 9, "range": 10, "set": 11, "iota": 12,
                   "cap": 13, "copy": 14, "delete": 15}


def test_exports_named_like_keywords():
    for name, added in KEYWORD_EXPORTS.items():
        assert getattr(names, name)(10) == 10 + added, name


def test_parameters_named_like_helpers():
    assert names.helpers(*range(1, 11)) == 55
    # Renamed only where the function needs the name itself (`type` is a keyword): the others
    # keep their Lean names, so keyword calls take them.
    assert names.helpers(point_type=1, perform_op=2, handler=3, self=4, type_=5, program=6, l=7,
                         result=8, err=9, args=10) == 55


def test_types_named_like_type_parameters():
    a = names.A(type_=7, self_="self")
    b = names.B(constructor=3, then="then")
    pair = names.pair(names.a_type(), names.b_type(), a, b, a, b)
    assert pair == names.Pair(first=a, second=b, a=a, b=b)
    assert names.flip(pair) == names.Pair(first=b, second=a, a=a, b=b)


def test_builtin_type_names():
    values = [cls(value=k, next=0) for k, cls in enumerate(
        [names.Array, names.Promise, names.Uint8Array, names.String, names.Obj, names.Result,
         names.Error, names.Option], 1)]
    assert names.total(*values) == 36
    assert names.mk_obj(4) == names.Obj(value=4, next=5)
    assert names.odd(names.OddXX1Y2Z3(value=1, next=2)) == names.OddXX1Y2Z3(value=1, next=2)
    assert names.paint(names.ColorGreen()) == names.ColorGreen()
    assert names.tag_sum(names.Tagged(n=2, m=3)) == 5


def test_keyword_fields_and_constructors():
    kw = names.Kw(*range(1, 19))
    assert names.kw_sum(kw) == 19
    assert names.mk_class(5) == names.TokenClass(n=5)
    assert names.token_count(names.TokenClass(n=6)) == 6
    assert names.token_count(names.TokenNil(self_="x")) == 0


def test_recursive_task_and_a_name_beyond_ascii():
    task = names.make_task(3, names.Task(vorpa_fields=4, next=None))
    assert task == names.Task(vorpa_fields=3, next=names.Task(vorpa_fields=4, next=None))
    assert names.task_fields(task) == 3
    # The escape of ü is of the letter as snake_case writes it: lower case.
    assert names.ufcnuef_cuf6due9(10) == 26


def test_facility_and_async_export():
    assert names.use_svc("key", 41) == 42
    assert STORE.value == 41

    class Handler:
        def wait(self, handler_):
            return handler_ * 2

        def match_(self, self_):
            return self_ + "!"

    assert asyncio.run(names.run_job(4, "op", Handler())) == ("op!", 9)
