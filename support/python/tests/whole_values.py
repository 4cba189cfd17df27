"""Values as whole messages: the bytes a descriptor writes for one value, and the value it reads
from bytes that hold nothing else."""

import vorpa_py as v


def encoded(descriptor, value):
    w = v.Writer()
    descriptor.encode(w, value)
    return bytes(w.buf)


def decoded(descriptor, data):
    r = v.Reader(data)
    value = descriptor.decode(r)
    r.finish()
    return value
