"""A Python program that calls the Lean function `add` of Hello.lean through the package that
`vorpa generate` writes into gen/python (installed with `pip install ./gen/python`): 2^64 + 1
does not fit a machine word, and the sum comes back exact."""

import hello

big = 2**64
print(f"add {big} 1 = {hello.add(big, 1)}")
