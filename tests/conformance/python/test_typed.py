"""Both packages a host imports carry the marker of a typed package, so that a type checker
(`mypy --strict`) reads their annotations instead of refusing the import."""

import importlib.resources

import pytest


@pytest.mark.parametrize("package", ["vorpa_py", "conformance"])
def test_the_installed_package_is_typed(package):
    assert importlib.resources.files(package).joinpath("py.typed").is_file()
